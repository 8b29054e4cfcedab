#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xlsx/worksheet.h"

namespace xlsx {

class Package;

// A workbook loaded into memory: its package, and its active worksheet ready to read and edit.
class Workbook {
public:
    // Reads the file at `path`; throws xlsx::Error naming the cause (missing, a directory,
    // not a workbook, encrypted, damaged, no active worksheet, ...).
    static Workbook load_file(const std::string& path);
    // Loads workbook bytes; `label` names the file in messages.
    static Workbook load_bytes(std::string bytes, const std::string& label);

    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    Worksheet& active_sheet();
    const Worksheet& active_sheet() const;

    // Writes `cells` as a new row of the active sheet and returns its number: directly below the
    // last row in which a cell of the columns `cells` span shows something (an empty shared
    // string shows nothing), so that helper columns beside the records do not push them down.
    // A hidden row that receives them is shown. As a spreadsheet program does for a row typed
    // there, a table (without a totals row), the sheet's AutoFilter and its hidden filter range
    // that end on the row above and overlap those columns grow over it, and the table's
    // calculated columns get their formula in it.
    std::uint32_t append_row(std::vector<CellWrite> cells);

    // The workbook's bytes with the sheet's edits applied. Every part the edits do not touch is
    // copied as it was, compressed data included. The same input and edits give the same bytes.
    std::string to_bytes() const;

private:
    Workbook();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The bytes of a new workbook with one worksheet, active, holding `first_row` as row 1.
std::string new_workbook(const std::vector<CellWrite>& first_row);

}  // namespace xlsx
