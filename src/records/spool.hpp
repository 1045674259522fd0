#pragma once
// One spool of filament (or one refill) as it crosses the page boundary and is stored in
// `spools`: reading from a parsed argument or from JSON text, and writing as compact JSON.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/growing_text.hpp"

namespace velmora::records {

struct Spool {
  std::optional<std::uint64_t> id;  // none (or 0) for a spool that is not stored yet
  std::string manufacturer;
  std::string name_en;  // the label
  std::optional<std::string> name_de;
  std::string type;  // the material, column `material`
  std::string color;
  std::string color_name_en;
  std::string color_name_de;
  std::optional<std::string> color_code;
  std::vector<std::string> colors;
  double diameter = 0.0;
  double weight_total = 0.0;
  double weight_empty = 0.0;
  double weight_remaining = 0.0;
  std::string location;
  std::uint32_t in_stock_spools = 0;
  std::uint32_t in_stock_refills = 0;
  std::optional<double> price;
  std::optional<std::string> purchase_date;

  bool operator==(const Spool&) const = default;
};

inline constexpr int kSpoolFieldCount = 19;
// The reader's description of what it expects, used in its type errors.
inline constexpr std::string_view spool_expecting = "struct Spool";
inline constexpr std::string_view spool_expecting_array = "struct Spool with 19 elements";

// The field number 1..19 for one of the record's keys (byte for byte), none for other keys.
std::optional<int> spool_field_from_key(std::string_view key);

// From a parsed value (keys in ascending byte order, each once).
std::expected<Spool, std::string> spool_from_json(const nlohmann::json& value);
// From JSON text (keys in text order, a repeated key is an error, positions in the message).
std::expected<Spool, std::string> spool_from_text(std::string_view text);
// A JSON text whose top level is an array of records (the legacy import file), read record by
// record: each is handed to `take` as soon as it is read, and `take` answers false to stop. The
// list is never held, and a record's colours are checked but not kept (`colors` stays empty:
// the import stores none). The error is the reader's, found in the order a whole-text parse finds it
// (a syntax error anywhere first, then a top level that is not an array, then the first record
// that cannot be read); none when `take` stopped the reading.
std::expected<void, std::string> read_spool_list(std::string_view text,
                                                 const std::function<bool(Spool&)>& take);

// Appends the record as one compact JSON object: the 19 keys in field order, every one written,
// by the program's JSON writer (support/json_write.hpp), straight into the text (a std::string
// or an answer's GrowingText).
template <typename Out>
void serialize_spool(const Spool& spool, Out& output);
extern template void serialize_spool(const Spool&, std::string&);
extern template void serialize_spool(const Spool&, GrowingText&);

}  // namespace velmora::records
