#pragma once
// The template list commands' database work: every template that is not deprecated, and the
// search that lists user templates (by substring) before system templates (through the
// full-text index when it exists, else by substring). Each call opens its own connection.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/template_list_item.hpp"
#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

using TemplateList = std::vector<records::TemplateListItem>;

// By manufacturer, product name, English colour name; one unreadable row fails the call.
std::expected<TemplateList, std::string> get_custom_templates(const AppHandle& app);

// `limit` bounds each of the two queries by itself (0 gives none, a negative value no bound).
// A blank query gives an empty list; an invalid full-text expression gives the user templates.
std::expected<TemplateList, std::string> search_custom_templates(const AppHandle& app,
                                                                 std::string_view query,
                                                                 std::optional<std::int64_t> limit);

// One row of the shared select list; the first column that cannot be read fails the row.
std::expected<records::TemplateListItem, std::string> template_from_row(
    const velmora::sql::Statement& row);

}  // namespace velmora::database
