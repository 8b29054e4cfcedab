#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xlsx/cell_reference.h"

// Where things stand in a sheet's XML, found by one full scan and kept for edits and for the
// sheet's size. Not part of the library's interface.
namespace xlsx {

// Bytes [begin, end) of a text.
struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Where a <row> element stands in the sheet XML.
struct RowElement {
    std::uint32_t number = 0;
    ByteRange element;
    bool in_use = false;  // a cell of it shows something
};

struct SheetLayout {
    std::vector<RowElement> rows;  // sheet order
    std::string prefix;  // namespace prefix of the sheet's elements, with its ":"
    bool has_sheet_data = false;
    ByteRange sheet_data;
    bool sheet_data_empty_tag = false;      // written <sheetData/>
    std::uint64_t sheet_data_end_tag = 0;  // where </sheetData> begins
    std::optional<ByteRange> dimension;
    std::string dimension_qname;
    // The rows and columns in use, that is with a cell that shows something; 0 when none are.
    std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
    // Every cell holding a value or a formula, shown or not: what the sheet's dimension covers.
    CellRange holding;
    // The sheet's own <autoFilter> start tag and the range it filters.
    std::optional<ByteRange> auto_filter;
    std::optional<CellRange> auto_filter_range;
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> column_styles;  // [min,max] -> s
    std::vector<CellRange> merged;  // the sheet's merged ranges
    bool utf8 = true;  // the XML is written in UTF-8
    // The first row or cell that repeats a position or comes before one it should follow ("row 3
    // after row 5"); empty when all are in order. Such a sheet is read as written but not changed.
    std::string out_of_order;

    const RowElement* find_row(std::uint32_t number) const;
    // The first row element after those numbered up to `number`; nullptr for none.
    const RowElement* row_after(std::uint32_t number) const;
    // The style a new cell in `column` takes: its row's (`row_style`, when the row has one),
    // else its column's; empty for none.
    std::string style_for_new_cell(const std::optional<std::string>& row_style, std::uint32_t column) const;
};

}  // namespace xlsx
