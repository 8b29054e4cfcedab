#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xlsx/error.h"
#include "xlsx/workbook.h"
#include "moved_cells.h"
#include "relationships.h"
#include "shared_strings.h"
#include "style_book.h"
#include "styles.h"
#include "tables.h"
#include "zip_package.h"

// What a loaded workbook holds, which its loading and its appending of rows share. Not part of
// the library's interface.
namespace xlsx {

// Each sheet's part, or why it has none that can be read as a worksheet.
struct SheetPart {
    std::string part;
    std::optional<Error> refusal;
};

// A table of the sheet as read, with its part's name and XML.
struct SheetTable {
    std::string part, xml;
    TablePart table;
};

struct Workbook::Impl {
    std::string label;
    SheetChooser choose;  // how the sheet in use was chosen
    std::unique_ptr<Package> package;
    SharedStrings strings;
    Styles styles;
    std::unique_ptr<StyleBook> style_book;  // the styles part as writes add to it; none without one
    std::string workbook_rels_part;
    std::optional<Relationship> calc_chain;  // target resolved to a part name
    std::optional<Worksheet> sheet;
    std::string workbook_part;
    std::size_t sheet_index = 0;  // the place in the workbook's list of the sheet in use
    std::size_t sheet_count = 0;
    std::string sheet_name;
    std::vector<std::string> worksheet_parts;  // every worksheet of the workbook
    std::vector<std::string> worksheet_names;  // their names, in the same order
    std::map<std::string, std::string> grown_parts;  // tables and the workbook part, grown by a row
    bool below_register_table = false;  // the last row appended went below the register's table
    std::map<std::string, std::string> custom_properties_set;  // custom properties set since the load

    std::string in(const std::string& part) const { return label + ": " + part; }
    // Loading.
    void read_shared_parts(const std::vector<Relationship>& workbook_rels);
    void choose_sheet(const std::vector<SheetPart>& parts, bool date1904, const SheetChooser& choose);
    // Appending rows.
    bool append_run(std::vector<std::vector<CellWrite>>& rows, std::vector<std::uint32_t>& placed);
    std::vector<SheetTable> tables_over(ColumnSpan columns) const;
    std::optional<std::string> grown_workbook_part(const std::vector<std::uint32_t>& rows, ColumnSpan columns,
                                                   const std::optional<MovedCells>& moved) const;
    void follow_in_other_sheets(const MovedCells& moved, std::map<std::string, std::string>& grown) const;
    // Saving.
    void ask_for_recalculation(std::map<std::string, std::vector<std::string_view>>& replaced,
                               std::map<std::string, std::string>& recalculated) const;
    void follow_in_drawings(const MovedCells& moved, std::map<std::string, std::string>& grown) const;
};

}  // namespace xlsx
