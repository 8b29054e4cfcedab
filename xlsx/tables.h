#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tables (list objects) and filter ranges, as far as a row appended directly below them
// concerns them: a spreadsheet program grows a table, its filter and the sheet's filter over a
// row typed right below it, and fills the table's calculated columns into that row.
namespace xlsx {

// An inclusive block of cells, 1-based.
struct CellBlock {
    std::uint32_t first_row = 0, first_column = 0, last_row = 0, last_column = 0;
};

// "A1:G6", "$A$1:$G$6" or a single cell; nullopt for anything else.
std::optional<CellBlock> parse_block(std::string_view ref);
// "A1:G6"; a single cell as "A1".
std::string block_ref(const CellBlock& block);

struct TableColumnFormula {
    std::uint32_t column = 0;  // on the sheet
    std::string formula;       // as written for the table's first data row, unescaped
    bool array = false;
};

// What of one table part matters to a row appended below it.
struct TablePart {
    CellBlock range;
    bool has_totals_row = false;
    bool has_header_row = true;
    std::vector<TableColumnFormula> calculated_columns;
};

// Reads a table part; throws xlsx::Error for malformed XML.
TablePart read_table(std::string_view xml, const std::string& part_name);

// The table part with the ref of its <table> and of its own <autoFilter> ending at `last_row`
// (only those that ended on the row above); every other byte as it was.
std::string grow_table(std::string_view xml, const std::string& part_name, std::uint32_t last_row);

// A start tag with the value of attribute `name` (no prefix) replaced, its quoting kept; nullopt
// when the tag has no such attribute.
std::optional<std::string> with_attribute(std::string_view start_tag, std::string_view name, std::string_view value);

// The workbook part with the hidden filter range of sheet `sheet_index` (the defined name
// _xlnm._FilterDatabase with that localSheetId) grown to `last_row` when it ends on the row above;
// nullopt when there is nothing to change.
std::optional<std::string> grow_filter_name(std::string_view workbook_xml, const std::string& part_name,
                                            std::size_t sheet_index, std::uint32_t last_row);

}  // namespace xlsx
