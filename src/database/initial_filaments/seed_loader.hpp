#pragma once
// The seed catalogue: every record of every seed file in the seed folder, files in name order.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "database/initial_filaments/seed_records.hpp"
#include "support/app_handle.hpp"

namespace velmora::database {

// Seed folder: "filaments" in the resource folder, else the development folder fixed at build
// time. Every call reads each file once, afresh; the first error ends it and no record is
// returned.
std::expected<SeedRecords, std::string> load_seed_products(const AppHandle& app);

// The same with an explicit development folder (none: no fallback).
std::expected<SeedRecords, std::string> load_seed_products(
    const AppHandle& app, const std::optional<std::filesystem::path>& development_dir);

// The build's development folder (the source tree's seed files).
std::filesystem::path development_filaments_dir();

}  // namespace velmora::database
