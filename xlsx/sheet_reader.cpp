/*
 * Turns the parser's events for a worksheet into rows, handing each finished row to the visitor
 * and recording the sheet's layout along the way. Element depth decides where an event goes: to
 * the row, to the cell, to the collector of the cell's markup, or to the sheet-level elements.
 * Cells and their markup sit at equal positions in two reused vectors, so values in columns left
 * unread can still be read while the row is being visited. The next row overwrites both.
 */
#include "xlsx/sheet_reader.h"

#include <algorithm>

namespace xlsx {

namespace {

// <worksheet><sheetData><row>: the depth of a row element.
constexpr int row_depth = 3;

}  // namespace

// The part name and the visitor are held by reference and must outlive the reader; passing a
// temporary function would leave visit_ dangling.
SheetReader::SheetReader(const std::string& part_name, const CellSources& sources,
                         const std::function<bool(Row&)>& visit, ColumnsToRead columns)
    : part_name_(part_name), sources_(sources), visit_(visit), columns_(columns)
{
}

void SheetReader::start_element(xml::Parser& parser, std::string_view qname, const xml::Attributes& attrs,
                                xml::TagSpan tag)
{
    ++depth_;
    auto name = xml::local_name(qname);
    if (depth_ == row_depth && name == "row") {
        start_row(attrs, tag);
    } else if (depth_ == row_depth + 1 && in_row_ && name == "c") {
        start_cell(attrs);
    } else if (in_cell_ && depth_ >= row_depth + 2) {
        // Levels count from the cell: its direct children, at depth 5, are level 1.
        int level = depth_ - row_depth - 1;
        if (level == 1 && name == "f")
            markups_[cell_count_].has_formula = true;
        else
            collector_.start_element(name, level);
    } else {
        start_sheet_element(parser, qname, name, attrs, tag);
    }
}

void SheetReader::end_element(xml::Parser& parser, std::string_view qname, xml::TagSpan tag)
{
    auto name = xml::local_name(qname);
    if (depth_ == row_depth && in_row_ && name == "row") {
        end_row(parser, tag);
    } else if (depth_ == row_depth + 1 && in_cell_ && name == "c") {
        end_cell();
    } else if (in_cell_ && depth_ >= row_depth + 2) {
        collector_.end_element(name, depth_ - row_depth - 1);
    } else if (depth_ == 2 && name == "sheetData") {
        // A length of 0 marks a self-closing element, which has no end tag; the range set from its
        // start tag is then already complete.
        layout.sheet_data_empty_tag = tag.length == 0;
        if (tag.length != 0) {
            layout.sheet_data.end = tag.end();
            layout.sheet_data_end_tag = tag.begin;
        }
    } else if (depth_ == 2 && name == "dimension" && layout.dimension) {
        if (tag.length != 0)
            layout.dimension->end = tag.end();
    }
    // Lowered last, so that the tests above see the same depth as the element's start did.
    --depth_;
}

void SheetReader::start_sheet_element(xml::Parser& parser, std::string_view qname, std::string_view name,
                                      const xml::Attributes& attrs, xml::TagSpan tag)
{
    if (depth_ == 1) {
        // A sheet that declares no encoding counts as UTF-8, the XML default.
        auto encoding = parser.declared_encoding();
        layout.utf8 = encoding.empty() || encoding == "UTF-8" || encoding == "utf-8" || encoding == "Utf-8";
    } else if (depth_ == 2 && name == "sheetData") {
        layout.has_sheet_data = true;
        // Kept with its colon, ready to put before an element name: "x:sheetData" gives "x:", an
        // unprefixed name gives an empty string.
        layout.prefix = std::string(xml::prefix_of(qname));
        if (!layout.prefix.empty())
            layout.prefix += ':';
        layout.sheet_data = ByteRange{tag.begin, tag.end()};
    } else if (depth_ == 2 && name == "autoFilter") {
        // Spans the start tag alone; unlike sheetData and dimension, it is not extended at the end
        // tag.
        layout.auto_filter = ByteRange{tag.begin, tag.end()};
        if (auto ref = attrs.get("ref"))
            layout.auto_filter_range = parse_range(*ref);
    } else if (depth_ == 2 && name == "dimension") {
        layout.dimension = ByteRange{tag.begin, tag.end()};
        layout.dimension_qname = std::string(qname);
    } else if (depth_ == 3 && name == "col") {
        auto style = attrs.get("style");
        auto min = attrs.get("min");
        auto max = attrs.get("max");
        // Columns without a style of their own add nothing to the layout.
        if (style && min && max) {
            layout.column_styles.push_back({{parse_index(*min, [&] { return part_name_ + " col"; }),
                                             parse_index(*max, [&] { return part_name_ + " col"; })},
                                            std::string(*style)});
        }
    }
}

void SheetReader::start_row(const xml::Attributes& attrs, xml::TagSpan tag)
{
    in_row_ = true;
    row_.number = read_row_number(attrs, previous_row_ + 1, part_name_);
    // Only the first disorder in the sheet is noted, whether of rows or cells, and reading goes
    // on. Row 3 following row 5 gives "row 3 after row 5"; a second row 5 gives "row 5 repeats".
    if (row_.number <= previous_row_ && layout.out_of_order.empty()) {
        layout.out_of_order = row_.number == previous_row_
                                  ? "row " + std::to_string(row_.number) + " repeats"
                                  : "row " + std::to_string(row_.number) + " after row " + std::to_string(previous_row_);
    }
    cell_count_ = 0;
    previous_column_ = 0;
    row_start_ = tag;
}

void SheetReader::end_row(xml::Parser& parser, xml::TagSpan tag)
{
    in_row_ = false;
    previous_row_ = row_.number;
    // Drops cells left over from a longer earlier row. markups_ is not cut, so it may be longer
    // than the row.
    row_.cells.resize(cell_count_);
    row_.reader_ = this;
    bool in_use = false;
    // Two measures are taken: holding gets each used cell, while the first and last columns and
    // rows span only cells in use.
    for (const auto& cell : row_.cells) {
        if (cell.used)
            layout.holding.add(row_.number, cell.column);
        if (!cell.in_use())
            continue;
        in_use = true;
        // Columns and rows count from 1, so 0 means none found yet. With cells in use at columns 4
        // and 2, the first column goes from 4 to 2 and the last stays 4.
        if (layout.first_column == 0 || cell.column < layout.first_column)
            layout.first_column = cell.column;
        layout.last_column = std::max(layout.last_column, cell.column);
    }
    if (in_use) {
        if (layout.first_row == 0)
            layout.first_row = row_.number;
        layout.last_row = std::max(layout.last_row, row_.number);
    }
    std::uint64_t end = tag.length == 0 ? row_start_.end() : tag.end();
    // Rows without cells in use are listed too. The row is recorded before the visit, so a visitor
    // that stops the reading leaves a layout that includes this row but nothing after it.
    layout.rows.push_back(RowElement{row_.number, ByteRange{row_start_.begin, end}, in_use});
    if (!visit_(row_))
        parser.stop();
}

void SheetReader::start_cell(const xml::Attributes& attrs)
{
    in_cell_ = true;
    CellTag tag = read_cell_tag(attrs, previous_column_, part_name_);
    // previous_column_ is 0 at the start of each row, so a row's first cell is never out of order.
    if (tag.column <= previous_column_ && layout.out_of_order.empty()) {
        const std::string cell = cell_name(row_.number, tag.column);
        layout.out_of_order = tag.column == previous_column_
                                  ? "cell " + cell + " repeats"
                                  : "cell " + cell + " after " + cell_name(row_.number, previous_column_);
    }
    previous_column_ = tag.column;
    // The two vectors are tested separately because their sizes can differ: cells shrink to each
    // row's length, markups do not.
    if (cell_count_ == row_.cells.size())
        row_.cells.emplace_back();
    if (cell_count_ == markups_.size())
        markups_.emplace_back();
    row_.cells[cell_count_].column = tag.column;
    collector_.start(markups_[cell_count_], tag);
}

void SheetReader::end_cell()
{
    in_cell_ = false;
    const CellMarkup& markup = markups_[cell_count_];
    Cell& cell = row_.cells[cell_count_];
    ++cell_count_;
    // The cell object may come from an earlier row, so its kind is cleared; none on a used cell is
    // also how read_values recognises a value still to be read.
    cell.kind = CellKind::none;
    cell.used = holds_value_or_formula(markup);
    cell.shows = cell.used && shows_something(markup);
    CellPlace place{part_name_, row_.number, cell.column};
    if (columns_.includes(cell.column))
        read_cell_value(markup, sources_, place, cell);
    else if (markup.type == "s" && cell.used)
        check_shared_string(markup, *sources_.strings, place);
}

// Finds markup by position, so the row's cells must still be in the order they were read, and the
// call must come before the next row starts. Cells that already have a kind are skipped, so
// calling again does not read those twice.
void SheetReader::read_values(Row& row) const
{
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        Cell& cell = row.cells[i];
        if (cell.kind == CellKind::none && cell.used)
            read_cell_value(markups_[i], sources_, CellPlace{part_name_, row.number, cell.column}, cell);
    }
}

}  // namespace xlsx
