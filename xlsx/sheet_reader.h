#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xlsx/cell_markup.h"
#include "xlsx/cell_value.h"
#include "xlsx/sheet_layout.h"
#include "xlsx/worksheet.h"
#include "xlsx/xml.h"

namespace xlsx {

// Streams a whole sheet once, handing each row with its cells to a visitor that may stop the
// reading, and noting the sheet's layout on the way. Not part of the library's interface.
class SheetReader : public xml::Handler {
public:
    SheetReader(const std::string& part_name, const CellSources& sources, const std::function<bool(Row&)>& visit,
                ColumnsToRead columns);

    // Complete once the whole sheet is read.
    SheetLayout layout;

    void start_element(xml::Parser& parser, std::string_view qname, const xml::Attributes& attrs,
                       xml::TagSpan tag) override;
    void end_element(xml::Parser& parser, std::string_view qname, xml::TagSpan tag) override;
    void characters(xml::Parser&, std::string_view text) override { collector_.characters(text); }

    // Reads the values the scan left unread in `row`, the row being visited.
    void read_values(Row& row) const;

private:
    void start_sheet_element(xml::Parser& parser, std::string_view qname, std::string_view name,
                             const xml::Attributes& attrs, xml::TagSpan tag);
    void start_row(const xml::Attributes& attrs, xml::TagSpan tag);
    void end_row(xml::Parser& parser, xml::TagSpan tag);
    void start_cell(const xml::Attributes& attrs);
    void end_cell();

    const std::string& part_name_;
    CellSources sources_;
    const std::function<bool(Row&)>& visit_;
    ColumnsToRead columns_;

    int depth_ = 0;
    bool in_row_ = false, in_cell_ = false;
    std::uint32_t previous_row_ = 0, previous_column_ = 0;
    Row row_;
    // The markup of each cell of row_, by position; cells and markups are reused from row to
    // row, keeping their strings' storage.
    std::vector<CellMarkup> markups_;
    std::size_t cell_count_ = 0;
    xml::TagSpan row_start_;
    CellMarkupCollector collector_;
};

}  // namespace xlsx
