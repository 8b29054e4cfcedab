#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xlsx/worksheet.h"

namespace xlsx {

class Package;

// Whether a worksheet is the one wanted; given each candidate once, before it is used.
using SheetChooser = std::function<bool(const Worksheet&)>;

// A workbook loaded into memory: its package, and the worksheet in use ready to read and edit.
class Workbook {
public:
    // Reads the file at `path`; throws xlsx::Error naming the cause (missing, a directory,
    // not a workbook, encrypted, damaged, no active worksheet, ...). The sheet in use is the
    // active one (the one a spreadsheet program shows on opening), unless `choose` refuses it
    // and takes exactly one other worksheet: then that one.
    static Workbook load_file(const std::string& path, const SheetChooser& choose = {});
    // Loads workbook bytes; `label` names the file in messages.
    static Workbook load_bytes(std::string bytes, const std::string& label, const SheetChooser& choose = {});

    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    // The worksheet in use (see load_file).
    Worksheet& active_sheet();
    const Worksheet& active_sheet() const;
    // Its name on its tab, and how many sheets the workbook has.
    const std::string& sheet_name() const;
    std::size_t sheet_count() const;

    // Writes `cells` as a new row of the active sheet and returns its number: directly below the
    // last row in which a cell of the columns `cells` span shows something (an empty shared
    // string shows nothing), so that helper columns beside the records do not push them down.
    // A hidden row that receives them is shown. Only the register's own table (the one whose
    // header row is row 1) takes the row: right below its last row, or above its totals row,
    // which moves down with everything referring to it, when the row below is free; otherwise
    // the row goes below everything. As a spreadsheet program does for a row typed there, that
    // table, the sheet's AutoFilter and its hidden filter range that end on the row above grow
    // over it, and the table's calculated columns get their formula in it.
    std::uint32_t append_row(std::vector<CellWrite> cells);
    // Appends each of `rows` in turn as append_row would with the workbook saved and loaded again
    // between them, and returns their row numbers; rows that land next to each other are written
    // in one pass, a table growing and its totals moving down once for all of them. Edits made
    // before are made part of the workbook first (as a save and a load would), after which
    // references taken from active_sheet() no longer stand.
    std::vector<std::uint32_t> append_rows(std::vector<std::vector<CellWrite>> rows);
    // Whether writes asking for a number format (CellWrite::format) get it: the workbook has cell
    // styles to add to. Throws xlsx::Error for a styles part that cannot be read.
    bool keeps_number_formats() const;
    // Whether a row the last append_row or append_rows wrote went below everything, out of the
    // register's own table, as something stood where the table would have grown.
    bool appended_below_register_table() const;

    // The workbook's custom document properties whose names begin with `prefix`, their values as
    // text (with those set since the load); throws xlsx::Error for a properties part that cannot
    // be read.
    std::map<std::string, std::string> custom_properties(const std::string& prefix) const;
    // Sets text custom properties, written with the workbook's bytes; every other one stays.
    void set_custom_property(const std::string& name, const std::string& value);

    // The workbook's bytes with the sheet's edits applied. Every part the edits do not touch is
    // copied as it was, compressed data included. The same input and edits give the same bytes.
    std::string to_bytes() const;

private:
    Workbook();
    // The workbook loaded again from its bytes, with the same choice of sheet.
    void reload();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The bytes of a new workbook with one worksheet, active, holding `first_row` as row 1.
std::string new_workbook(const std::vector<CellWrite>& first_row);

}  // namespace xlsx
