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
    // Here, for the reader to take it in: this runs for every cell of the sheet.
    void end_cell(const CellRead& read)
    {
        if (read.column <= previous_column_ && layout.out_of_order.empty())
            note_out_of_order_cell(read.column);
        previous_column_ = read.column;
        if (cell_count_ == row_.cells.size())
            row_.cells.emplace_back();
        const CellMarkup& markup = *read.markup;
        Cell& cell = row_.cells[cell_count_];
        ++cell_count_;
        cell.column = read.column;
        cell.kind = CellKind::none;
        cell.used = holds_value_or_formula(markup);
        cell.formula = markup.has_formula;
        cell.shows = cell.used && shows_something(markup);
        if (columns_.includes(cell.column))
            read_cell_value(markup, sources_, CellPlace{part_name_, row_.number, cell.column}, cell);
        else if (cell.used && markup.type == "s")
            check_shared_string(markup, *sources_.strings, CellPlace{part_name_, row_.number, cell.column});
    }
    void note_out_of_order_cell(std::uint32_t column);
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
