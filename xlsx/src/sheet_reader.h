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
class SheetReader : private CellVisitor {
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
    friend class CellReader<SheetReader>;
    void start_row(std::uint32_t number, const xml::Attributes& attrs, xml::TagSpan tag);
    CellMarkup& next_markup()
    {
        if (cell_count_ == markups_.size())
            markups_.emplace_back();
        return markups_[cell_count_];
    }
    void end_cell(const CellRead& cell);
    bool end_row(xml::TagSpan tag);
    void start_other(xml::Parser& parser, std::string_view qname, std::string_view name, const xml::Attributes& attrs,
                     xml::TagSpan tag, int depth);
    void end_other(std::string_view name, xml::TagSpan tag, int depth);

    const std::string& part_name_;
    CellSources sources_;
    const std::function<bool(Row&)>& visit_;
    ColumnsToRead columns_;
    CellReader<SheetReader> cells_;

    std::uint32_t previous_row_ = 0, previous_column_ = 0;
    Row row_;
    // The markup of each cell of row_, by position; cells and markups are reused from row to
    // row, keeping their strings' storage.
    std::vector<CellMarkup> markups_;
    std::size_t cell_count_ = 0;
    xml::TagSpan row_start_;
};

}  // namespace xlsx
