#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cell_reader.h"
#include "cell_value.h"
#include "sheet_layout.h"
#include "xlsx/worksheet.h"
#include "xml.h"

namespace xlsx {

// Streams a whole sheet once, handing each row with its cells to a visitor that may stop the
// reading, and noting the sheet's layout on the way. Not part of the library's interface.
class SheetReader : private CellReader::Visitor {
public:
    SheetReader(const std::string& part_name, const CellSources& sources, const std::function<bool(Row&)>& visit,
                ColumnsToRead columns);

    // What the parser or scanner is to be given the sheet's events by.
    xml::Handler& handler() { return cells_; }

    // Complete once the whole sheet is read.
    SheetLayout layout;

    // Reads the values the scan left unread in `row`, the row being visited.
    void read_values(Row& row) const;

private:
    void start_row(std::uint32_t number, const xml::Attributes& attrs, xml::TagSpan tag) override;
    CellMarkup& next_markup() override;
    void end_cell(const CellRead& cell) override;
    bool end_row(xml::TagSpan tag) override;
    void start_other(xml::Parser& parser, std::string_view qname, std::string_view name, const xml::Attributes& attrs,
                     xml::TagSpan tag, int depth) override;
    void end_other(std::string_view name, xml::TagSpan tag, int depth) override;

    const std::string& part_name_;
    CellSources sources_;
    const std::function<bool(Row&)>& visit_;
    ColumnsToRead columns_;
    CellReader cells_;

    std::uint32_t previous_row_ = 0, previous_column_ = 0;
    Row row_;
    // The markup of each cell of row_, by position; cells and markups are reused from row to
    // row, keeping their strings' storage.
    std::vector<CellMarkup> markups_;
    std::size_t cell_count_ = 0;
    xml::TagSpan row_start_;
};

}  // namespace xlsx
