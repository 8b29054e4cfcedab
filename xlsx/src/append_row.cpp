#include "xlsx/workbook.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "formula_shift.h"
#include "moved_cells.h"
#include "tables.h"
#include "workbook_impl.h"

// Appending a record's row: where it goes, and the tables, filters and references that grow
// over it or follow the totals it moves down.
namespace xlsx {

namespace {

// The columns a record's cells span; every column for a record without cells.
ColumnSpan columns_of(const std::vector<CellWrite>& cells)
{
    std::uint32_t first_column = cells.empty() ? 1 : max_columns, last_column = cells.empty() ? max_columns : 1;
    for (const auto& w : cells) {
        first_column = std::min(first_column, w.column);
        last_column = std::max(last_column, w.column);
    }
    return {first_column, last_column};
}

bool overlaps(const CellRange& range, ColumnSpan columns)
{
    return range.first_column <= columns.last && range.last_column >= columns.first;
}

// The register's own table: the one whose header row is the sheet's first row, the register's
// header. No other table ever takes a record.
const SheetTable* register_table(const std::vector<SheetTable>& tables)
{
    for (const SheetTable& t : tables) {
        if (t.table.has_header_row && t.table.range.first_row == 1)
            return &t;
    }
    return nullptr;
}

// The register's table takes the record above its totals row, which moves down a row as a row
// added to the table does in a spreadsheet program, when the row below the totals is free.
const SheetTable* totals_taking_record(const SheetTable* own, const Worksheet& sheet)
{
    if (!own || !own->table.has_totals_row)
        return nullptr;
    const std::uint32_t totals_row = own->table.range.last_row;
    return sheet.can_move_down(totals_row, {own->table.range.first_column, own->table.range.last_column}) ? own
                                                                                                       : nullptr;
}

// The register's table without totals takes the record in the row right below it when that row
// shows nothing in the record's columns, even where something stands further down.
std::optional<std::uint32_t> row_below_table(const SheetTable* own, const Worksheet& sheet, std::uint32_t last_shown,
                                             ColumnSpan columns)
{
    if (!own || own->table.has_totals_row)
        return std::nullopt;
    const std::uint32_t below = own->table.range.last_row + 1;
    if (last_shown < below || below >= max_rows || sheet.merge_across(below, columns) ||
        sheet.shows_in_row(below, columns))
        return std::nullopt;
    return below;
}

// A cell under a merged range would be hidden: the first row from `row` free of them.
std::uint32_t first_row_free_of_merges(const Worksheet& sheet, std::uint32_t row, ColumnSpan columns)
{
    while (row < max_rows) {
        const auto merged_to = sheet.merge_across(row, columns);
        if (!merged_to)
            break;
        row = *merged_to + 1;
    }
    return row;
}

// Row 1, or a table's header row.
bool is_header_row(std::uint32_t row, const std::vector<SheetTable>& tables)
{
    return row < 2 || std::any_of(tables.begin(), tables.end(), [&](const SheetTable& t) {
        return t.table.has_header_row && t.table.range.first_row == row;
    });
}

// The table's calculated columns that the record leaves empty get their formula, moved to `row`.
void add_calculated_columns(const TablePart& table, std::uint32_t row, std::vector<CellWrite>& cells)
{
    const std::uint32_t table_data_row = table.range.first_row + (table.has_header_row ? 1 : 0);
    for (const auto& calculated : table.calculated_columns) {
        const bool written = std::any_of(cells.begin(), cells.end(),
                                         [&](const CellWrite& w) { return w.column == calculated.column; });
        if (written)
            continue;
        const auto kind = calculated.array ? CellWrite::Kind::array_formula : CellWrite::Kind::formula;
        cells.push_back({calculated.column, kind,
                         shift_formula(calculated.formula, static_cast<int>(row - table_data_row), 0)});
    }
}

bool same_span(ColumnSpan a, ColumnSpan b)
{
    return a.first == b.first && a.last == b.last;
}

}  // namespace

std::uint32_t Workbook::append_row(std::vector<CellWrite> cells)
{
    std::vector<std::vector<CellWrite>> rows;
    rows.push_back(std::move(cells));
    return append_rows(std::move(rows)).front();
}

std::vector<std::uint32_t> Workbook::append_rows(std::vector<std::vector<CellWrite>> rows)
{
    std::vector<std::uint32_t> placed;
    placed.reserve(rows.size());
    bool below = false;
    while (placed.size() < rows.size()) {
        // Where a row goes is judged on the sheet as loaded: what was written since is made part
        // of it first. Rows that follow each other closely need no more than the first load.
        if (impl_->sheet->changed() || !impl_->grown_parts.empty())
            reload();
        below = impl_->append_run(rows, placed) || below;
    }
    impl_->below_register_table = below;
    return placed;
}

void Workbook::reload()
{
    Workbook loaded = load_bytes(to_bytes(), impl_->label, impl_->choose);
    impl_ = std::move(loaded.impl_);
}

// Appends the rows from `placed.size()` on, as many as the sheet as loaded tells the places of:
// the first where append_row puts it, each next one right below the one before while that row
// holds nothing in the rows' columns (and, where the rows go above the register table's totals,
// the row the totals move to holds nothing in the table's columns). Adds their numbers to
// `placed`; returns whether one went below everything, out of the register's table.
bool Workbook::Impl::append_run(std::vector<std::vector<CellWrite>>& rows, std::vector<std::uint32_t>& placed)
{
    Worksheet& ws = *sheet;
    const std::size_t first = placed.size();
    // The records' columns: where they go is judged on them alone, so that helper lists and notes
    // beside the records do not push them down, and only tables and filters over them grow.
    const ColumnSpan columns = columns_of(rows[first]);
    const std::uint32_t last_shown = ws.last_row_showing(columns.first, columns.last);
    const std::vector<SheetTable> tables = tables_over(columns);
    const SheetTable* own = register_table(tables);
    const SheetTable* totals = totals_taking_record(own, ws);
    const std::optional<std::uint32_t> below_own = totals ? std::nullopt : row_below_table(own, ws, last_shown, columns);
    const std::uint32_t row = totals      ? totals->table.range.last_row
                              : below_own ? *below_own
                                          : first_row_free_of_merges(ws, last_shown + 1, columns);
    // The look of the row above carries over; a header row's does not.
    const std::uint32_t above = totals || below_own ? row - 1 : last_shown;

    std::vector<std::uint32_t> run{row};
    const ColumnSpan table_columns =
        totals ? ColumnSpan{totals->table.range.first_column, totals->table.range.last_column} : columns;
    for (std::size_t i = first + 1; i < rows.size() && same_span(columns_of(rows[i]), columns); ++i) {
        const std::uint32_t next = run.back() + 1;
        if (next >= max_rows || !ws.row_free(next, columns) || (totals && !ws.row_free(next + 1, table_columns)))
            break;
        run.push_back(next);
    }
    const auto count = static_cast<std::uint32_t>(run.size());

    // The register's table takes the rows above its totals, which move down by as many, or the
    // rows that follow right below its last.
    std::map<std::string, std::string> grown;
    bool below = false;
    std::optional<MovedCells> moved;
    if (totals) {
        grown[own->part] = grow_table_by(own->xml, own->table, count);
        moved = MovedCells{sheet_name, row, table_columns.first, table_columns.last, count};
    }
    std::uint32_t table_end = 0;
    if (own && !own->table.has_totals_row) {
        table_end = grown_over(own->table.range.last_row, run);
        if (table_end > own->table.range.last_row)
            grown[own->part] = grow_table(own->xml, own->table, table_end, table_end - own->table.range.last_row);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        const bool in_table = totals || (own && run[k] <= table_end && run[k] > own->table.range.last_row);
        if (in_table)
            add_calculated_columns(own->table, run[k], rows[first + k]);
        below = below || (own && !in_table);
    }
    std::optional<std::string> workbook_xml = grown_workbook_part(run, columns, moved);
    if (moved)
        follow_in_other_sheets(*moved, grown);
    if (workbook_xml)
        grown[workbook_part] = std::move(*workbook_xml);

    // Written first: a row the sheet refuses leaves tables and filters as they were.
    // A record put into a hidden row would be lost to the eye: the row is shown.
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t model = k == 0 ? above : run[k - 1];
        const std::optional<ColumnSpan> moving = k == 0 && totals ? std::optional(table_columns) : std::nullopt;
        ws.write_new_row(run[k], rows[first + k], is_header_row(model, tables) ? 0 : model, moving, sheet_name, count);
    }
    ws.grow_filter_over(run, columns.first, columns.last);
    for (auto& [part, xml] : grown)
        grown_parts[part] = std::move(xml);
    placed.insert(placed.end(), run.begin(), run.end());
    return below;
}

bool Workbook::appended_below_register_table() const
{
    return impl_->below_register_table;
}

// The sheet's tables whose columns overlap `columns`.
std::vector<SheetTable> Workbook::Impl::tables_over(ColumnSpan columns) const
{
    std::vector<SheetTable> tables;
    const std::string& sheet_part = sheet->part_name();
    const std::string sheet_rels = relationships_part_of(sheet_part);
    if (!package->has(sheet_rels))
        return tables;
    for (const auto& r : parse_relationships(package->read(sheet_rels), in(sheet_rels))) {
        const std::string part = resolve_target(sheet_part, r.target);
        if (!r.is("table") || r.external || !package->has(part))
            continue;
        std::string xml = package->read(part);
        TablePart table = read_table(xml, in(part));
        if (!table.range.empty() && overlaps(table.range, columns))
            tables.push_back({part, std::move(xml), std::move(table)});
    }
    return tables;
}

// The workbook part with the sheet's hidden filter range grown over `rows` and, where cells move
// down, its defined names following them; nullopt when neither changes it.
std::optional<std::string> Workbook::Impl::grown_workbook_part(const std::vector<std::uint32_t>& rows, ColumnSpan columns,
                                                               const std::optional<MovedCells>& moved) const
{
    std::string workbook_xml = package->read(workbook_part);
    bool changed = false;
    if (auto grown = grow_filter_name(workbook_xml, in(workbook_part), sheet_index, rows, columns.first, columns.last)) {
        workbook_xml = std::move(*grown);
        changed = true;
    }
    // What refers to the totals elsewhere follows them: defined names here, other sheets' formulas
    // in follow_in_other_sheets.
    if (moved) {
        if (auto followed = defined_names_following(workbook_xml, in(workbook_part), *moved)) {
            workbook_xml = std::move(*followed);
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    return workbook_xml;
}

// The other worksheets whose formulas refer to the moved cells, their formulas following them.
void Workbook::Impl::follow_in_other_sheets(const MovedCells& moved, std::map<std::string, std::string>& grown) const
{
    for (const std::string& part : worksheet_parts) {
        if (same_part_name(part, sheet->part_name()))
            continue;
        const std::string xml = package->read(part);
        std::vector<PartSplice> splices = formulas_following(xml, in(part), moved, false);
        for (PartSplice& s : references_following(xml, in(part), moved, false))
            splices.push_back(std::move(s));
        std::sort(splices.begin(), splices.end(), [](const PartSplice& a, const PartSplice& b) { return a.begin < b.begin; });
        if (!splices.empty())
            grown[part] = spliced(xml, splices);
    }
    follow_in_drawings(moved, grown);
}

// The notes on the moved cells and their shapes, and every chart's series, follow them.
void Workbook::Impl::follow_in_drawings(const MovedCells& moved, std::map<std::string, std::string>& grown) const
{
    auto related = [&](const std::string& part) {
        std::vector<std::pair<Relationship, std::string>> found;
        const std::string rels = relationships_part_of(part);
        if (!package->has(rels))
            return found;
        for (auto& r : parse_relationships(package->read(rels), in(rels))) {
            if (r.external)
                continue;
            std::string target = resolve_target(part, r.target);
            if (package->has(target))
                found.emplace_back(std::move(r), std::move(target));
        }
        return found;
    };
    std::set<std::string> charts;
    for (const std::string& sheet_part : worksheet_parts) {
        const bool own = same_part_name(sheet_part, sheet->part_name());
        for (const auto& [r, part] : related(sheet_part)) {
            if (own && (r.is("comments") || r.is("threadedComment"))) {
                const std::string xml = package->read(part);
                const auto splices = references_following(xml, in(part), moved, true);
                if (!splices.empty())
                    grown[part] = spliced(xml, splices);
            } else if (own && r.is("vmlDrawing")) {
                if (auto followed = vml_anchors_following(package->read(part), moved))
                    grown[part] = std::move(*followed);
            } else if (r.is("drawing")) {
                for (const auto& [chart_rel, chart] : related(part)) {
                    if (chart_rel.is("chart"))
                        charts.insert(chart);
                }
            }
        }
    }
    for (const std::string& part : charts) {
        const std::string xml = package->read(part);
        const auto splices = references_following(xml, in(part), moved, false);
        if (!splices.empty())
            grown[part] = spliced(xml, splices);
    }
}

}  // namespace xlsx
