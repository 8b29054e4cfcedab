/*
 * Turns the parser's events for a sheet into a SheetLayout of byte ranges and hands each finished
 * row to the visitor. Start events record where an element begins, and the matching end events
 * extend its range over the end tag. A row's number and start tag are kept from start_row until
 * end_row, which adds the row to the layout before the visit. Cell values left unread can be
 * filled in by read_values.
 */
#include "sheet_reader.h"

#include <algorithm>

namespace xlsx {

namespace {

// <worksheet><sheetData><row>: the depth of a row element.
constexpr int row_depth = 3;

}  // namespace

SheetReader::SheetReader(const std::string& part_name, const CellSources& sources,
                         const std::function<bool(Row&)>& visit, ColumnsToRead columns)
    : part_name_(part_name), sources_(sources), visit_(visit), columns_(columns),
      cells_(part_name, row_depth, *this, false)
{
}

void SheetReader::end_other(std::string_view name, xml::TagSpan tag, int depth)
{
    if (depth == 2 && name == "sheetData") {
        // A tag of length 0 means the element closed itself, so the range set at its start already
        // covers it.
        layout.sheet_data_empty_tag = tag.length == 0;
        if (tag.length != 0) {
            layout.sheet_data.end = tag.end();
            layout.sheet_data_end_tag = tag.begin;
        }
    } else if (depth == 2 && name == "dimension" && layout.dimension) {
        // The editor replaces the whole range with one empty tag, so a separate end tag has to be
        // inside it.
        if (tag.length != 0)
            layout.dimension->end = tag.end();
    }
}

void SheetReader::start_other(xml::Parser& parser, std::string_view qname, std::string_view name,
                              const xml::Attributes& attrs, xml::TagSpan tag, int depth)
{
    if (depth == 1) {
        auto encoding = parser.declared_encoding();
        // No declared encoding counts as UTF-8, XML's default; with any spelling not listed here
        // the editor refuses to write.
        layout.utf8 = encoding.empty() || encoding == "UTF-8" || encoding == "utf-8" || encoding == "Utf-8";
    } else if (depth == 2 && name == "sheetData") {
        layout.has_sheet_data = true;
        layout.prefix = std::string(xml::prefix_of(qname));
        // With the colon kept, "x:" + "row" gives a full element name, and no prefix needs no
        // special case.
        if (!layout.prefix.empty())
            layout.prefix += ':';
        layout.sheet_data = ByteRange{tag.begin, tag.end()};
    } else if (depth == 2 && name == "autoFilter") {
        layout.auto_filter = ByteRange{tag.begin, tag.end()};
        if (auto ref = attrs.get("ref"))
            layout.auto_filter_range = parse_range(*ref);
    } else if (depth == 2 && name == "dimension") {
        layout.dimension = ByteRange{tag.begin, tag.end()};
        layout.dimension_qname = std::string(qname);
    } else if (depth == 3 && name == "col") {
        auto style = attrs.get("style");
        auto min = attrs.get("min");
        auto max = attrs.get("max");
        // Columns min=2 to max=4 with style 7 become {{2, 4}, "7"}, which a new cell in column 3
        // takes.
        if (style && min && max) {
            layout.column_styles.push_back({{parse_index(*min, [&] { return part_name_ + " col"; }),
                                             parse_index(*max, [&] { return part_name_ + " col"; })},
                                            std::string(*style)});
        }
    } else if (depth == 3 && name == "mergeCell") {
        if (auto ref = attrs.get("ref")) {
            if (auto range = parse_range(*ref))
                layout.merged.push_back(*range);
        }
    }
}

void SheetReader::start_row(std::uint32_t number, const xml::Attributes&, xml::TagSpan tag)
{
    row_.number = number;
    // Only the first disorder is kept. Rows 5, 3 give "row 3 after row 5".
    if (row_.number <= previous_row_ && layout.out_of_order.empty()) {
        layout.out_of_order = row_.number == previous_row_
                                  ? "row " + std::to_string(row_.number) + " repeats"
                                  : "row " + std::to_string(row_.number) + " after row " + std::to_string(previous_row_);
    }
    cell_count_ = 0;
    previous_column_ = 0;
    row_start_ = tag;
}

// Must run before previous_column_ moves on to `column`, or every case would read as a repeat.
void SheetReader::note_out_of_order_cell(std::uint32_t column)
{
    const std::string cell = cell_name(row_.number, column);
    layout.out_of_order = column == previous_column_ ? "cell " + cell + " repeats"
                                                     : "cell " + cell + " after " + cell_name(row_.number, previous_column_);
}

bool SheetReader::end_row(xml::TagSpan tag)
{
    previous_row_ = row_.number;
    // start_row resets only the count, so cells left from a longer row are cut off here.
    row_.cells.resize(cell_count_);
    row_.reader_ = this;
    bool in_use = false;
    for (const auto& cell : row_.cells) {
        if (cell.used)
            layout.holding.add(row_.number, cell.column);
        if (!cell.in_use())
            continue;
        in_use = true;
        // Each row starts its columns anew, so both ends are compared: C:D in one row and B in the
        // next give 2 to 4.
        if (layout.first_column == 0 || cell.column < layout.first_column)
            layout.first_column = cell.column;
        layout.last_column = std::max(layout.last_column, cell.column);
    }
    if (in_use) {
        if (layout.first_row == 0)
            layout.first_row = row_.number;
        layout.last_row = std::max(layout.last_row, row_.number);
    }
    // For <row/> the start tag is the whole element.
    std::uint64_t end = tag.length == 0 ? row_start_.end() : tag.end();
    layout.rows.push_back(RowElement{row_.number, ByteRange{row_start_.begin, end}, in_use});
    return visit_(row_);
}

void SheetReader::read_values(Row& row) const
{
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        // Cells and markups pair by index, so the row must still have the cells end_row left in
        // it.
        Cell& cell = row.cells[i];
        if (cell.kind == CellKind::none && cell.used)
            read_cell_value(markups_[i], sources_, CellPlace{part_name_, row.number, cell.column}, cell);
    }
}

}  // namespace xlsx
