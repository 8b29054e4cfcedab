#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cell_value.h"
#include "sheet_layout.h"

// What one row element shows in a span of columns, read again from the sheet XML. Not part of
// the library's interface.
namespace xlsx {

// Whether a cell of `element` in columns `first` to `last` shows something. Unlike a scan, an
// empty shared string shows nothing here: the string table is looked up, but only for the
// cells of this row that nothing else shows, so a row with a number or an inline text in the
// span costs no lookup. And a formula never computed shows nothing when all it can yield is an
// empty text (=IF(B5="","",TODAY()) with B5 empty), the cells it tests read from the sheet's
// other rows in `layout` where needed. Throws xlsx::Error for malformed XML or cell data.
bool row_shows_in_columns(std::string_view sheet_xml, const SheetLayout& layout, const RowElement& element,
                          const std::string& part_name, const SharedStrings& strings, std::uint32_t first,
                          std::uint32_t last);

}  // namespace xlsx
