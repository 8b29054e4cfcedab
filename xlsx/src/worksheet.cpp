/*
 * Reads one worksheet part, answers questions about its rows, formulas and merged cells, and
 * passes writes on to an editor. The first scan that reaches the end keeps both the XML and the
 * layout; the other queries work from these, and const methods fill them on demand. The queries
 * describe the sheet as loaded, while written cells are held by the editor and come out through
 * edited_pieces(). Package, strings and styles are held by pointer and have to outlive the sheet.
 */
#include "xlsx/worksheet.h"

#include <algorithm>

#include "cell_reader.h"
#include "formula_shift.h"
#include "row_content.h"
#include "sheet_editor.h"
#include "sheet_layout.h"
#include "sheet_reader.h"
#include "sheet_scanner.h"
#include "zip_package.h"

namespace xlsx {

const Cell* Row::find(std::uint32_t column) const
{
    // The last: of a cell written twice, the later value is the one the row shows.
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
        if (cell->column == column)
            return &*cell;
    }
    return nullptr;
}

// Does nothing for a row that has no reader attached.
void Row::read_values()
{
    if (reader_)
        reader_->read_values(*this);
}

Worksheet::Worksheet(const Package& package, std::string part_name, const SharedStrings& strings,
                     const Styles& styles, bool date1904)
    : package_(&package),
      part_name_(std::move(part_name)),
      strings_(&strings),
      styles_(&styles),
      date1904_(date1904),
      editor_(std::make_unique<SheetEditor>())
{
}

Worksheet::~Worksheet() = default;
Worksheet::Worksheet(Worksheet&&) noexcept = default;
Worksheet& Worksheet::operator=(Worksheet&&) noexcept = default;

bool Worksheet::scan(const std::function<bool(Row&)>& visit, ColumnsToRead columns) const
{
    return scan_in_pieces(visit, columns, 1 << 16);
}

// Starts with a 4 KB piece instead of 64 KB, for visitors expected to stop within the first rows.
// Reading on still works, as the pieces grow.
bool Worksheet::scan_start(const std::function<bool(Row&)>& visit) const
{
    return scan_in_pieces(visit, ColumnsToRead::all(), 1 << 12);
}

bool Worksheet::scan_in_pieces(const std::function<bool(Row&)>& visit, ColumnsToRead columns,
                               std::size_t first_piece) const
{
    SheetReader reader(part_name_, CellSources{strings_, styles_, date1904_}, visit, columns);
    SheetScanner scanner(part_name_, reader.handler());
    bool complete = false;
    if (xml_loaded_) {
        // The text is already in memory from an earlier scan or from original_xml(), so the
        // package is not read again.
        complete = scanner.parse(xml_);
    } else {
        // Streamed from the package; kept when read to the end, as edits will need it.
        PartStream stream(*package_, part_name_);
        constexpr std::size_t piece = 1 << 16;
        constexpr std::size_t whole_after = piece;
        const std::size_t first = std::min(first_piece, piece);
        std::string text;
        // Room for the last read too, which asks for a whole piece: the text is never moved.
        text.reserve(static_cast<std::size_t>(stream.size()) + piece);
        const std::size_t room = text.capacity();
        for (;;) {
            std::size_t at = text.size();
            if (at >= whole_after && stream.can_read_whole()) {
                // A scan that goes this far likely reads on to the end: the rest comes at once.
                text.resize(static_cast<std::size_t>(stream.size()));
                stream.read_whole(text.data());
                complete = scanner.feed(text, true);
                // A scan stopped by the visitor keeps neither text nor layout, even though the
                // whole text is in memory here.
                if (complete) {
                    xml_ = std::move(text);
                    xml_loaded_ = true;
                }
                break;
            }
            // Pieces grow with the text, so that what is read again for each piece (expat reads an
            // unfinished tag or comment again from its start) costs no more than the text itself.
            const std::size_t want = std::min(std::max(at < piece ? first : piece, at), room - at);
            text.resize(at + want);
            std::size_t n = 0;
            // `got` starts at 1 merely to enter the loop. A read of 0 bytes ends it, and the
            // scanner hears of the end of the part when a whole round yields nothing.
            for (std::size_t got = 1; got != 0 && n < want;) {
                got = stream.read(text.data() + at + n, want - n);  // libzip gives stored data in smaller reads
                n += got;
            }
            text.resize(at + n);
            if (!scanner.feed(text, n == 0))
                break;
            if (n == 0) {
                complete = true;
                xml_ = std::move(text);
                xml_loaded_ = true;
                break;
            }
        }
    }
    // Taken only from a complete scan, because one that stopped early has seen just part of the
    // rows. A layout already present stays, so references handed out by layout() remain valid.
    if (complete && !layout_)
        layout_ = std::make_unique<SheetLayout>(std::move(reader.layout));
    return complete;
}

const std::string& Worksheet::original_xml() const
{
    if (!xml_loaded_) {
        xml_ = package_->read(part_name_);
        xml_loaded_ = true;
    }
    return xml_;
}

const SheetLayout& Worksheet::layout() const
{
    // The visitor accepts every row, so the scan runs to the end and sets layout_ before it is
    // dereferenced; a malformed part leaves by an exception. Asking for no columns spares reading
    // values nobody uses.
    if (!layout_)
        scan([](Row&) { return true; }, ColumnsToRead::none());
    return *layout_;
}

std::uint32_t Worksheet::last_row_in_use() const
{
    return layout().last_row;
}

std::uint32_t Worksheet::last_column_in_use() const
{
    return layout().last_column;
}

std::uint32_t Worksheet::last_row_showing(std::uint32_t first, std::uint32_t last) const
{
    const SheetLayout& sheet_layout = layout();
    // Rows from the bottom: the first that shows something in the span is the answer, and
    // usually the last row of the sheet already is.
    auto shows = [&](const RowElement& r) {
        return r.in_use && row_shows_in_columns(original_xml(), sheet_layout, r, part_name_, *strings_, first, last);
    };
    const auto& all = sheet_layout.rows;
    const auto by_number = [](const RowElement& a, const RowElement& b) { return a.number < b.number; };
    // Stopping at the first hit from the bottom is right only when row numbers ascend, and a file
    // may list its rows in another order.
    if (std::is_sorted(all.begin(), all.end(), by_number)) {
        for (auto r = all.rbegin(); r != all.rend(); ++r) {
            if (shows(*r))
                return r->number;
        }
        // Row numbers start at 1, so 0 means that no row shows anything in the span.
        return 0;
    }
    std::uint32_t last_shown = 0;  // rows out of order: every row is looked at
    for (const auto& r : all) {
        // The number is compared first because shows() has to read the row's cells.
        if (r.number > last_shown && shows(r))
            last_shown = r.number;
    }
    return last_shown;
}

bool Worksheet::shows_in_row(std::uint32_t row, ColumnSpan columns) const
{
    const SheetLayout& sheet_layout = layout();
    const RowElement* element = sheet_layout.find_row(row);
    return element && element->in_use &&
           row_shows_in_columns(original_xml(), sheet_layout, *element, part_name_, *strings_, columns.first, columns.last);
}

NumberFormatName number_format_of(const Cell& cell)
{
    if (!cell.format)
        return {};
    return {cell.format_id, cell.format->code()};
}

std::map<std::uint32_t, std::string> Worksheet::formulas_in_row(std::uint32_t row) const
{
    std::map<std::uint32_t, std::string> formulas;
    const SheetLayout& sheet_layout = layout();
    const RowElement* element = sheet_layout.find_row(row);
    if (!element)
        return formulas;
    const CellSources sources{strings_, styles_, date1904_};
    for (const CellSlot& slot : read_row_detail(original_xml(), *element, part_name_, sources).cells) {
        if (!slot.has_formula)
            continue;
        const FormulaMarkup& f = slot.formula;
        // A cell that holds its formula itself: a plain one, the holder of a shared one, which
        // carries the range, or one with no group to look up. Its text is taken as it stands.
        if (f.type != "shared" || f.ref || !f.group) {
            formulas[slot.column] = f.text;
            continue;
        }
        // A cell sharing a formula: the one that holds it, moved here.
        if (!shared_formulas_) {
            // Reads every row of the sheet once, on the first cell that needs it, and is reused
            // afterwards. If a group has two holders, emplace() keeps the first.
            shared_formulas_ = std::make_unique<std::map<std::string, SharedFormula>>();
            for (const RowElement& r : sheet_layout.rows) {
                for (const CellSlot& s : read_row_detail(original_xml(), r, part_name_, sources).cells) {
                    if (s.has_formula && s.formula.type == "shared" && s.formula.ref && s.formula.group)
                        shared_formulas_->emplace(*s.formula.group, SharedFormula{r.number, s.column, s.formula.text});
                }
            }
        }
        const auto master = shared_formulas_->find(*f.group);
        // No cell holds the group's formula, so this cell is left out of the result.
        if (master == shared_formulas_->end())
            continue;
        // For a holder in B2 and a cell in C5 the shift is 3 rows and 1 column. The casts to int
        // matter because the holder may lie below or to the right, where an unsigned difference
        // would wrap.
        formulas[slot.column] =
            shift_formula(master->second.text, static_cast<int>(row) - static_cast<int>(master->second.row),
                          static_cast<int>(slot.column) - static_cast<int>(master->second.column));
    }
    return formulas;
}

void Worksheet::write_cells(std::uint32_t row, const std::vector<CellWrite>& cells, bool show_row)
{
    // Fetched before the XML: the full scan behind it keeps the text too, so original_xml() below
    // has nothing more to load.
    const SheetLayout& sheet_layout = layout();
    const CellSources sources{strings_, styles_, date1904_};
    RowFit fit;
    fit.show_row = show_row;
    editor_->write_cells(LoadedSheet{part_name_, original_xml(), sheet_layout, sources, style_book_}, row, cells, fit);
}

void Worksheet::write_new_row(std::uint32_t row, const std::vector<CellWrite>& cells, std::uint32_t model_row,
                              const std::optional<ColumnSpan>& totals, const std::string& sheet_name,
                              std::uint32_t totals_rows)
{
    const SheetLayout& sheet_layout = layout();
    const CellSources sources{strings_, styles_, date1904_};
    RowFit fit;
    fit.show_row = true;
    fit.model_row = model_row;
    // Without totals, move_down is left unset.
    if (totals)
        fit.move_down = MovedCells{sheet_name, row, totals->first, totals->last, totals_rows};
    editor_->write_cells(LoadedSheet{part_name_, original_xml(), sheet_layout, sources, style_book_}, row, cells, fit);
}

// Tells whether the cells of `row` in these columns can go one row down. It refuses at the last
// possible row, when a merged range touches either row within the columns, when a cell to be moved
// has a shared, array or other special formula, and when a cell is in the way below.
bool Worksheet::can_move_down(std::uint32_t row, ColumnSpan columns) const
{
    const SheetLayout& sheet_layout = layout();
    if (row >= max_rows || merge_across(row, columns) || merge_across(row + 1, columns))
        return false;
    const CellSources sources{strings_, styles_, date1904_};
    auto in_columns = [&](const CellSlot& slot) { return slot.column >= columns.first && slot.column <= columns.last; };
    if (const RowElement* element = sheet_layout.find_row(row)) {
        for (const CellSlot& slot : read_row_detail(original_xml(), *element, part_name_, sources).cells) {
            if (in_columns(slot) && slot.has_formula && !slot.formula.type.empty() && slot.formula.type != "normal")
                return false;
        }
    }
    if (const RowElement* below = sheet_layout.find_row(row + 1)) {
        const auto cells = read_row_detail(original_xml(), *below, part_name_, sources).cells;
        // Being present is enough to block the move; what the cell contains is not looked at.
        if (std::any_of(cells.begin(), cells.end(), in_columns))
            return false;
    }
    return true;
}

// Stricter than shows_in_row: a cell listed in the columns makes the row taken, whether or not it
// shows anything. A row missing from the XML is free unless a merge crosses it.
bool Worksheet::row_free(std::uint32_t row, ColumnSpan columns) const
{
    if (merge_across(row, columns))
        return false;
    const RowElement* element = layout().find_row(row);
    if (!element)
        return true;
    const CellSources sources{strings_, styles_, date1904_};
    const auto cells = read_row_detail(original_xml(), *element, part_name_, sources).cells;
    return std::none_of(cells.begin(), cells.end(), [&](const CellSlot& slot) {
        return slot.column >= columns.first && slot.column <= columns.last;
    });
}

// Returns the last row of the first merged range found that covers the row and shares a column
// with the span, which lets a caller continue below it. For B3:C5, row 4 and columns 3 to 6 the
// answer is 5.
std::optional<std::uint32_t> Worksheet::merge_across(std::uint32_t row, ColumnSpan columns) const
{
    for (const CellRange& merged : layout().merged) {
        if (row >= merged.first_row && row <= merged.last_row && merged.first_column <= columns.last &&
            merged.last_column >= columns.first)
            return merged.last_row;
    }
    return std::nullopt;
}

void Worksheet::grow_filter_over(const std::vector<std::uint32_t>& rows, std::uint32_t first, std::uint32_t last)
{
    const auto& range = layout().auto_filter_range;
    // A filter wholly beside the written columns is left alone: one over columns 1 to 3 does not
    // grow for rows written in 5 to 8. With no range or an empty one, the decision is left to the
    // editor.
    if (range && !range->empty() && (range->last_column < first || range->first_column > last))
        return;
    editor_->grow_filter_over(original_xml(), layout(), rows);
}

bool Worksheet::changed() const
{
    return editor_->changed();
}

bool Worksheet::removed_formula() const
{
    return editor_->removed_formula();
}

CellRange Worksheet::changed_cells() const
{
    return editor_->written();
}

std::set<std::pair<std::uint32_t, std::uint32_t>> Worksheet::cells_with_results() const
{
    return editor_->written_with_results();
}

// These are views, not copies, so the text behind them has to stay alive for as long as the pieces
// are used.
std::vector<std::string_view> Worksheet::edited_pieces() const
{
    return editor_->pieces(original_xml());
}

}  // namespace xlsx
