#pragma once
// The value rules shared by every JSON reader of the program (records and command arguments).
// A failure carries the reading error's message and where in the text it happened; readers of
// parsed values ignore the position.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_node.hpp"

namespace velmora::json {

struct ReadError {
  std::string message;
  std::size_t at = 0;  // bytes consumed at the failure (see error_position)
};

template <typename T>
using Read = std::expected<T, ReadError>;

// Where an error about `node` is reported: containers where they open, scalars where they end.
std::size_t error_position(const Node& node);
ReadError type_error(const Node& node, std::string_view expected);
ReadError value_error(const Node& node, std::string_view expected);

Read<std::string> read_string(const Node& node, std::string_view expected = "a string");
Read<std::optional<std::string>> read_opt_string(const Node& node);
Read<std::uint64_t> read_u64(const Node& node);
Read<std::optional<std::uint64_t>> read_opt_u64(const Node& node);
Read<std::uint32_t> read_u32(const Node& node);
Read<double> read_f64(const Node& node);
Read<std::optional<double>> read_opt_f64(const Node& node);
Read<std::optional<std::int64_t>> read_opt_i64(const Node& node);
Read<std::vector<std::string>> read_string_list(const Node& node);
// The error read_string_list would give, without building the list.
std::optional<ReadError> check_string_list(const Node& node);

}  // namespace velmora::json
