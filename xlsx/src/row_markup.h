#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/worksheet.h"

// The markup the sheet editor writes into a row: new cells, and the row's start tag as a write
// leaves it. Not part of the library's interface.
namespace xlsx {

struct RowDetail;
struct RowFit;

// The element of a new cell in row `row` holding `write`, with style `style` (none when empty);
// `prefix` is the namespace prefix of the sheet's elements.
std::string cell_xml(const std::string& prefix, std::uint32_t row, const CellWrite& write, const std::string& style);

// "<row r='5'/>" -> "<row r='5'>" ; the tag's name, for the end tag to match.
std::pair<std::string, std::string> opened_empty_tag(std::string_view empty_tag);

// Where a new cell in `column` goes, relative to the row element: before the first cell to its
// right, or at the end of the row.
std::uint64_t insert_offset(const RowDetail& detail, std::uint32_t column);

// A row's start tag with a height of its own.
std::string with_row_height(std::string_view start_tag, const std::string& height);

// The start tag of a row written into: its spans widened over the cells written (`sorted` by
// column), shown where the fit asks, and with the height it takes.
std::string written_start_tag(std::string_view start_tag, const RowDetail& detail, const std::vector<CellWrite>& sorted,
                              const RowFit& fit, const std::optional<std::string>& model_height);

}  // namespace xlsx
