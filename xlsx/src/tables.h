#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell_reference.h"
#include "xml.h"

// Tables (list objects) and filter ranges, as far as a row appended directly below them
// concerns them: a spreadsheet program grows a table, its filter and the sheet's filter over a
// row typed right below it, and fills the table's calculated columns into that row.
namespace xlsx {

struct TableColumnFormula {
    std::uint32_t column = 0;  // on the sheet
    std::string formula;       // as written for the table's first data row, unescaped
    bool array = false;
};

// What of one table part matters to a row appended below it.
struct TablePart {
    CellRange range;  // empty when the part names none
    bool has_totals_row = false;
    bool has_header_row = true;
    std::vector<TableColumnFormula> calculated_columns;
    // Where the start tags of <table> and of its own <autoFilter> stand in the part.
    std::optional<xml::TagSpan> table_tag, filter_tag;
    std::optional<CellRange> filter_range;
};

// Reads a table part; throws xlsx::Error for malformed XML.
TablePart read_table(std::string_view xml, const std::string& part_name);

// The table part `xml`, read as `table`, with the ref of its <table> and of its own <autoFilter>
// ending at `last_row` (only those that ended `rows` rows above it, grown over the rows that
// follow them); every other byte as it was.
std::string grow_table(std::string_view xml, const TablePart& table, std::uint32_t last_row, std::uint32_t rows = 1);

// The table part, read as `table`, with the ref of its <table> and of its own <autoFilter> `rows`
// rows longer: rows inserted inside the table above its totals row, the totals moved down.
std::string grow_table_by(std::string_view xml, const TablePart& table, std::uint32_t rows);

// Where a range ending on `last_row` ends once it has grown over each of `rows` (in ascending
// order) that comes right below it, as it does over a row typed there.
std::uint32_t grown_over(std::uint32_t last_row, const std::vector<std::uint32_t>& rows);

// The workbook part with the hidden filter range of sheet `sheet_index` (the defined name
// _xlnm._FilterDatabase with that localSheetId) grown over the rows of `rows` that follow it
// (see grown_over) when its columns overlap columns `first_column` to `last_column`; nullopt
// when there is nothing to change.
std::optional<std::string> grow_filter_name(std::string_view workbook_xml, const std::string& part_name,
                                            std::size_t sheet_index, const std::vector<std::uint32_t>& rows,
                                            std::uint32_t first_column = 1,
                                            std::uint32_t last_column = max_columns);
// The same for one row, `last_row`.
inline std::optional<std::string> grow_filter_name(std::string_view workbook_xml, const std::string& part_name,
                                                   std::size_t sheet_index, std::uint32_t last_row,
                                                   std::uint32_t first_column = 1,
                                                   std::uint32_t last_column = max_columns)
{
    return grow_filter_name(workbook_xml, part_name, sheet_index, std::vector<std::uint32_t>{last_row}, first_column,
                            last_column);
}

}  // namespace xlsx
