#pragma once
// The template list commands' database work: every template that is not deprecated, and the
// search that lists user templates (by substring) before system templates (through the
// full-text index when it exists, else by substring). Each call opens its own connection.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/template_list_item.hpp"
#include "support/app_handle.hpp"
#include "support/sqlite.hpp"

namespace velmora::database {

using TemplateList = std::vector<records::TemplateListItem>;

// Every template that is not deprecated, by manufacturer, product name, English colour name,
// handed to `visit` row by row without holding the list. One unreadable row fails the call;
// some rows may have been visited by then, and the caller answers none.
using TemplateVisitor = std::function<void(const records::TemplateListItem& item)>;
std::expected<void, std::string> for_each_custom_template(const AppHandle& app,
                                                          const TemplateVisitor& visit);

// `limit` bounds each of the two queries by itself (0 gives none, a negative value no bound).
// A blank query gives an empty list; an invalid full-text expression gives the user templates.
std::expected<TemplateList, std::string> search_custom_templates(const AppHandle& app,
                                                                 std::string_view query,
                                                                 std::optional<std::int64_t> limit);

// One row of the shared select list; the first column that cannot be read fails the row.
std::expected<records::TemplateListItem, std::string> template_from_row(
    const velmora::sql::Statement& row);

}  // namespace velmora::database
