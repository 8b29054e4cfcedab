#include "sheet_editor.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "xlsx/error.h"
#include "formula_shift.h"
#include "cell_reader.h"
#include "row_markup.h"
#include "style_book.h"
#include "tables.h"
#include "xml.h"

namespace xlsx {

namespace {

bool writes_column(const std::vector<CellWrite>& sorted, std::uint32_t column)
{
    return std::any_of(sorted.begin(), sorted.end(), [&](const CellWrite& w) { return w.column == column; });
}

// A cell's element with its formula, if it has one, following the moved cells.
std::string with_formula_following(std::string_view element, const CellSlot& slot, const MovedCells& moved)
{
    if (!slot.has_formula)
        return std::string(element);
    const std::uint64_t f_begin = slot.formula.element.begin - slot.element.begin;
    const std::uint64_t f_end = slot.formula.element.end - slot.element.begin;
    const std::string_view f_element = element.substr(f_begin, f_end - f_begin);
    const std::string_view f_start = f_element.substr(0, f_element.find('>') + 1);
    std::string text = std::string(element.substr(0, f_begin)) + std::string(f_start);
    xml::append_escaped(text, follow_moved_cells(slot.formula.text, moved, true));
    text += "</" + std::string(f_start.substr(1, f_start.find_first_of(" \t\r\n/>", 1) - 1)) + ">";
    text += element.substr(f_end);
    return text;
}

// The style a write leaves its cell with: the one it gets otherwise, or one like it that shows
// the number through the format the write asks for.
std::string styled(const LoadedSheet& sheet, const CellWrite& write, std::string style)
{
    const bool shows_number = write.kind == CellWrite::Kind::number || write.kind == CellWrite::Kind::formula ||
                              write.kind == CellWrite::Kind::array_formula;
    if (!write.format || !shows_number || !sheet.style_book)
        return style;
    return sheet.style_book->with_format(style, *write.format);
}

}  // namespace

// The style a cell the editor creates takes: its row's, else the model row's cell's in its column
// (as a spreadsheet program carries the look of the rows above into a row typed below them),
// else its column's.
std::string SheetEditor::new_cell_style(const SheetLayout& layout, const std::optional<std::string>& row_style,
                                        const Model& model, std::uint32_t column)
{
    if (!row_style) {
        auto above = model.styles.find(column);
        if (above != model.styles.end())
            return above->second;
    }
    return layout.style_for_new_cell(row_style, column);
}

void SheetEditor::write_cells(const LoadedSheet& sheet, std::uint32_t row, const std::vector<CellWrite>& cells,
                              const RowFit& fit)
{
    const SheetLayout& layout = sheet.layout;
    if (!layout.utf8)
        throw Error(ErrorKind::sheet_not_editable, sheet.part_name + ": only UTF-8 sheets can be changed");
    if (!layout.has_sheet_data)
        throw Error(ErrorKind::sheet_not_editable, sheet.part_name + ": the sheet has no cell table");
    if (row == 0 || row > max_rows)
        throw Error(ErrorKind::sheet_full, sheet.part_name + ": row " + std::to_string(row) + " is beyond the sheet");
    if (cells.empty())
        return;
    // Which of two elements at one position is the one shown is anybody's guess: none is changed.
    if (!layout.out_of_order.empty())
        throw Error(ErrorKind::sheet_out_of_order, sheet.part_name + ": " + layout.out_of_order);
    if (!rows_written_.insert(row).second)
        throw std::logic_error("a row may be written once per load");

    std::vector<CellWrite> sorted = cells;
    std::sort(sorted.begin(), sorted.end(), [](const CellWrite& a, const CellWrite& b) { return a.column < b.column; });
    const Model model = model_of(sheet, fit.model_row);
    if (const RowElement* element = layout.find_row(row))
        write_into_row(sheet, *element, row, sorted, fit, model);
    else
        insert_row(sheet, row, sorted, model);
    for (const auto& w : sorted) {
        written_.add(row, w.column);
        if (w.result && (w.kind == CellWrite::Kind::formula || w.kind == CellWrite::Kind::array_formula))
            with_results_.insert({row, w.column});
    }
    update_dimension(layout);
}

void SheetEditor::grow_filter_over(std::string_view xml, const SheetLayout& layout, const std::vector<std::uint32_t>& rows)
{
    const auto& range = layout.auto_filter_range;
    if (!layout.auto_filter || !range || range->empty() || grown_over(range->last_row, rows) == range->last_row)
        return;
    CellRange grown = *range;
    grown.last_row = grown_over(range->last_row, rows);
    const ByteRange tag = *layout.auto_filter;
    if (auto changed = xml::with_attribute(xml.substr(tag.begin, tag.end - tag.begin), "ref", grown.ref()))
        splices_.push_back({tag.begin, tag.end, std::move(*changed)});
}

// The dimension is made when writing, not when the pieces are asked for, so that asking again
// leaves earlier pieces valid.
void SheetEditor::update_dimension(const SheetLayout& layout)
{
    if (!layout.dimension)
        return;
    CellRange used = written_;
    if (!layout.holding.empty()) {
        used.add(layout.holding.first_row, layout.holding.first_column);
        used.add(layout.holding.last_row, layout.holding.last_column);
    }
    dimension_ = Splice{layout.dimension->begin, layout.dimension->end,
                        "<" + layout.dimension_qname + " ref=\"" + used.ref() + "\"/>"};
}

SheetEditor::Model SheetEditor::model_of(const LoadedSheet& sheet, std::uint32_t model_row) const
{
    Model model;
    if (const auto written = written_looks_.find(model_row); written != written_looks_.end())
        return written->second;
    const RowElement* element = model_row == 0 ? nullptr : sheet.layout.find_row(model_row);
    if (!element)
        return model;
    RowDetail detail = read_row_detail(sheet.xml, *element, sheet.part_name, sheet.sources);
    for (const CellSlot& slot : detail.cells) {
        if (slot.style)
            model.styles[slot.column] = *slot.style;
    }
    model.height = detail.height;
    return model;
}

void SheetEditor::write_into_row(const LoadedSheet& sheet, const RowElement& element, std::uint32_t row,
                                 const std::vector<CellWrite>& sorted, const RowFit& fit, const Model& model)
{
    const SheetLayout& layout = sheet.layout;
    RowDetail detail = read_row_detail(sheet.xml, element, sheet.part_name, sheet.sources);
    const std::uint64_t base = element.element.begin;
    std::vector<SharedMaster> masters;
    std::set<std::uint32_t> overwritten;

    // A row whose totals move down is a record's row now: its own look is the totals'.
    const std::optional<std::string> row_style = fit.move_down ? std::nullopt : detail.style;
    auto moves = [&](std::uint32_t column) { return fit.move_down && fit.move_down->contains(row, column); };

    Model& look = written_looks_[row];
    for (const CellSlot& slot : detail.cells) {
        if (slot.style && !moves(slot.column))
            look.styles[slot.column] = *slot.style;
    }
    std::map<std::uint64_t, std::string> inserts;  // new cells by their offset in the row
    for (const auto& w : sorted) {
        auto slot = std::find_if(detail.cells.begin(), detail.cells.end(),
                                 [&](const CellSlot& s) { return s.column == w.column; });
        if (slot == detail.cells.end()) {
            const std::string style = styled(sheet, w, new_cell_style(layout, row_style, model, w.column));
            inserts[insert_offset(detail, w.column)] += cell_xml(layout.prefix, row, w, style);
            look.styles[w.column] = style;
            continue;
        }
        const std::string style = styled(sheet, w, moves(w.column) ? new_cell_style(layout, row_style, model, w.column)
                                                                   : slot->style.value_or(""));
        overwrite_cell(base, *slot, cell_xml(layout.prefix, row, w, style), !moves(w.column), masters);
        overwritten.insert(w.column);
        look.styles[w.column] = style;
    }
    // The height the row is left with (see written_start_tag).
    if (model.height && (!detail.height || fit.move_down))
        look.height = model.height;
    else if (!fit.move_down)
        look.height = detail.height;

    const std::string_view start_tag = sheet.xml.substr(base, detail.start_tag_length);
    std::string new_start = written_start_tag(start_tag, detail, sorted, fit, model.height);
    if (fit.move_down)
        move_cells_down(sheet, detail, base, row, sorted, *fit.move_down);
    splice_row(base, start_tag, detail.end_tag.has_value(), std::move(new_start), std::move(inserts));
    for (const auto& m : masters)
        promote_shared_formula(sheet, m.group, m.formula, m.ref, row, m.column, overwritten);
}

// A formula written over leaves the calculation chain naming a cell without one, unless it
// moves down with its cell; a shared formula's master is kept for its followers to take over.
void SheetEditor::overwrite_cell(std::uint64_t base, const CellSlot& slot, std::string cell, bool formula_lost,
                                 std::vector<SharedMaster>& masters)
{
    splices_.push_back({base + slot.element.begin, base + slot.element.end, std::move(cell)});
    if (!slot.has_formula || !formula_lost)
        return;
    removed_formula_ = true;
    if (slot.formula.type == "shared" && slot.formula.group && slot.formula.ref)
        masters.push_back({*slot.formula.group, slot.formula.text, *slot.formula.ref, slot.column});
}

// The row at `base` with its start tag replaced where it changed and `inserts` (by offset in
// the row) put in; <row .../> becomes <row ...>cells</row>.
void SheetEditor::splice_row(std::uint64_t base, std::string_view start_tag, bool has_end_tag, std::string new_start,
                             std::map<std::uint64_t, std::string>&& inserts)
{
    if (!has_end_tag) {
        auto [open, qname] = opened_empty_tag(new_start);
        std::string content;
        for (auto& [at, text] : inserts)
            content += text;
        splices_.push_back({base, base + start_tag.size(), open + content + "</" + qname + ">"});
        return;
    }
    if (new_start != start_tag)
        splices_.push_back({base, base + start_tag.size(), std::move(new_start)});
    for (auto& [at, text] : inserts)
        splices_.push_back({base + at, base + at, std::move(text)});
}

void SheetEditor::insert_row(const LoadedSheet& sheet, std::uint32_t row, const std::vector<CellWrite>& sorted,
                             const Model& model)
{
    const SheetLayout& layout = sheet.layout;
    const std::string& p = layout.prefix;
    std::string content;
    Model& look = written_looks_[row];
    look.height = model.height;
    for (const auto& w : sorted) {
        const std::string style = styled(sheet, w, new_cell_style(layout, std::nullopt, model, w.column));
        content += cell_xml(p, row, w, style);
        look.styles[w.column] = style;
    }
    std::string height;
    if (model.height) {
        height = " ht=\"";
        xml::append_escaped(height, *model.height);
        height += "\" customHeight=\"1\"";
    }
    std::string element = "<" + p + "row r=\"" + std::to_string(row) + "\"" + height + ">" + content + "</" + p + "row>";
    if (const RowElement* next = layout.row_after(row)) {
        splices_.push_back({next->element.begin, next->element.begin, std::move(element), row});
    } else if (layout.sheet_data_empty_tag) {
        const std::string_view empty_tag =
            sheet.xml.substr(layout.sheet_data.begin, layout.sheet_data.end - layout.sheet_data.begin);
        auto [open, qname] = opened_empty_tag(empty_tag);
        splices_.push_back({layout.sheet_data.begin, layout.sheet_data.end, open + element + "</" + qname + ">"});
    } else {
        splices_.push_back({layout.sheet_data_end_tag, layout.sheet_data_end_tag, std::move(element), row});
    }
}

// Overwriting the cell that holds a shared formula would leave the cells sharing it without a
// formula; the first of them takes the formula over, moved to its own position.
void SheetEditor::promote_shared_formula(const LoadedSheet& sheet, const std::string& group,
                                         const std::string& formula, const std::string& ref,
                                         std::uint32_t master_row, std::uint32_t master_column,
                                         const std::set<std::uint32_t>& overwritten)
{
    auto range = parse_range(ref);
    if (!range)
        return;
    struct Follower {
        std::uint64_t begin, end;
        std::uint32_t row, column;
    };
    std::vector<Follower> followers;
    CellRange remaining;
    for (const auto& r : sheet.layout.rows) {
        if (r.number < range->first_row || r.number > range->last_row)
            continue;
        RowDetail detail = read_row_detail(sheet.xml, r, sheet.part_name, sheet.sources);
        for (const auto& slot : detail.cells) {
            bool follows = slot.has_formula && slot.formula.type == "shared" && slot.formula.group == group &&
                           !slot.formula.ref;
            if (!follows || (r.number == master_row && overwritten.count(slot.column)))
                continue;
            followers.push_back({r.element.begin + slot.formula.element.begin, r.element.begin + slot.formula.element.end,
                                 r.number, slot.column});
            remaining.add(r.number, slot.column);
        }
    }
    if (followers.empty())
        return;
    const Follower& heir = followers.front();
    const std::string f = sheet.layout.prefix + "f";
    std::string text = "<" + f + " t=\"shared\" ref=\"" + remaining.ref() + "\" si=\"";
    xml::append_escaped(text, group);
    text += "\">";
    xml::append_escaped(text, shift_formula(formula, static_cast<int>(heir.row) - static_cast<int>(master_row),
                                            static_cast<int>(heir.column) - static_cast<int>(master_column)));
    text += "</" + f + ">";
    splices_.push_back({heir.begin, heir.end, std::move(text)});
}

void SheetEditor::move_cells_down(const LoadedSheet& sheet, const RowDetail& detail, std::uint64_t base, std::uint32_t row,
                                  const std::vector<CellWrite>& sorted, const MovedCells& moved)
{
    const ColumnTexts cells = take_moved_cells(sheet, detail, base, row, sorted, moved);
    // Into the row they move to: among its cells in column order, or as a row of its own made like
    // this one.
    if (const RowElement* below = sheet.layout.find_row(row + moved.rows))
        put_into_row_below(sheet, detail, *below, cells);
    else
        put_as_row_below(sheet, detail, base, row, moved.rows, cells);
    // Every other formula of the sheet that refers to them follows.
    for (PartSplice& s : formulas_following(sheet.xml, sheet.part_name, moved, true, [&](std::uint32_t r, std::uint32_t c) {
             return r == row && (moved.contains(r, c) || writes_column(sorted, c));
         }))
        splices_.push_back({s.begin, s.end, std::move(s.text)});
    // So do its conditional formats, validations and hyperlinks.
    for (PartSplice& s : references_following(sheet.xml, sheet.part_name, moved, true))
        splices_.push_back({s.begin, s.end, std::move(s.text)});
}

// The cells `moved` names, as written one row lower, their formulas following the moved cells;
// each leaves its place unless a cell is written there.
SheetEditor::ColumnTexts SheetEditor::take_moved_cells(const LoadedSheet& sheet, const RowDetail& detail,
                                                       std::uint64_t base, std::uint32_t row,
                                                       const std::vector<CellWrite>& sorted, const MovedCells& moved)
{
    ColumnTexts cells;
    for (const CellSlot& slot : detail.cells) {
        if (!moved.contains(row, slot.column))
            continue;
        const std::string_view element = sheet.xml.substr(base + slot.element.begin, slot.element.end - slot.element.begin);
        if (slot.has_formula)
            removed_formula_ = true;  // the calculation chain names the cells where formulas were
        cells.emplace_back(slot.column, xml::with_attribute_set(with_formula_following(element, slot, moved), "r",
                                                                cell_name(row + moved.rows, slot.column)));
        written_.add(row + moved.rows, slot.column);
        if (!writes_column(sorted, slot.column))
            splices_.push_back({base + slot.element.begin, base + slot.element.end, std::string()});
    }
    return cells;
}

// The totals' height goes down with them to a row without one of its own.
void SheetEditor::put_into_row_below(const LoadedSheet& sheet, const RowDetail& detail, const RowElement& below,
                                     const ColumnTexts& cells)
{
    RowDetail next = read_row_detail(sheet.xml, below, sheet.part_name, sheet.sources);
    const std::uint64_t next_base = below.element.begin;
    std::map<std::uint64_t, std::string> inserts;
    for (const auto& [column, text] : cells)
        inserts[insert_offset(next, column)] += text;
    const std::string_view start_tag = sheet.xml.substr(next_base, next.start_tag_length);
    std::string new_start(start_tag);
    if (detail.height && !next.height)
        new_start = with_row_height(new_start, *detail.height);
    splice_row(next_base, start_tag, next.end_tag.has_value(), std::move(new_start), std::move(inserts));
}

void SheetEditor::put_as_row_below(const LoadedSheet& sheet, const RowDetail& detail, std::uint64_t base,
                                   std::uint32_t row, std::uint32_t rows, const ColumnTexts& cells)
{
    const std::string_view start_tag = sheet.xml.substr(base, detail.start_tag_length);
    const std::uint32_t to = row + rows;
    std::string element = xml::with_attribute_set(
        detail.end_tag ? std::string(start_tag) : opened_empty_tag(start_tag).first, "r", std::to_string(to));
    for (const auto& [column, text] : cells)
        element += text;
    element += "</" + sheet.layout.prefix + "row>";
    std::uint64_t at = base + (detail.end_tag ? detail.end_tag->end : detail.start_tag_length);
    // Moved further down, past rows of the sheet in between: before the first row below them.
    if (rows > 1) {
        const RowElement* next = sheet.layout.row_after(to);
        at = next ? next->element.begin : sheet.layout.sheet_data_end_tag;
    }
    splices_.push_back({at, at, std::move(element), to});
}

std::vector<std::string_view> SheetEditor::pieces(std::string_view original) const
{
    if (!changed())
        return {original};
    std::vector<const Splice*> splices;
    for (const auto& splice : splices_)
        splices.push_back(&splice);
    if (dimension_)
        splices.push_back(&*dimension_);
    // An insertion at the start of a replaced range belongs before the replacement.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice* a, const Splice* b) {
        if (a->begin != b->begin)
            return a->begin < b->begin;
        return a->end != b->end ? a->end < b->end : a->row < b->row;
    });
    std::vector<std::string_view> pieces;
    std::uint64_t at = 0;
    for (const Splice* s : splices) {
        if (s->begin < at)
            throw std::logic_error("overlapping sheet edits");
        pieces.push_back(original.substr(at, s->begin - at));
        pieces.push_back(s->text);
        at = s->end;
    }
    pieces.push_back(original.substr(at));
    return pieces;
}

}  // namespace xlsx
