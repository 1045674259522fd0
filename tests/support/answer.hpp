#pragma once
// A command's answer as the page reads it: its text parsed back into a JSON value (an ordered
// one keeps the keys in the order the core wrote them).
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"

namespace velmora::testing {

template <typename Json = nlohmann::json>
std::expected<Json, std::string> parsed(const commands::Answer& answer) {
  if (!answer) return std::unexpected(answer.error());
  return Json::parse(answer->str());
}

}  // namespace velmora::testing
