#include "records/sheet_records.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "errors/errors.h"
#include "xlsx/decimal.h"
#include "xlsx/error.h"

namespace store {

namespace {

// A listing larger than this many cells could not be shown, only exhaust memory.
constexpr std::uint64_t max_listed_cells = 20'000'000;

constexpr std::uint32_t id_column = id_column_index + 1;

const xlsx::Cell* id_cell(const xlsx::Row& row)
{
    return row.find(id_column);
}

// `wanted` is the typed ID passed through with_ascii_digits.
bool id_matches(const xlsx::Row& row, std::string_view wanted)
{
    const xlsx::Cell* cell = id_cell(row);
    return cell && cell->has_value() && with_ascii_digits(value_text(*cell)) == wanted;
}

std::vector<xlsx::CellWrite> cells_of(const record& r, bool with_id)
{
    std::vector<xlsx::CellWrite> cells;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i == id_column_index && !with_id)
            continue;
        auto kind = i == id_column_index ? xlsx::CellWrite::Kind::number : xlsx::CellWrite::Kind::text;
        cells.push_back({static_cast<std::uint32_t>(i + 1), kind, r[i]});
    }
    return cells;
}

}  // namespace

bool sheet_starts_with_header_row(const xlsx::Worksheet& sheet)
{
    bool matches = false;
    sheet.scan_start([&](const xlsx::Row& row) {
        if (row.number != 1)
            return false;
        matches = true;
        for (std::size_t i = 0; i < HEADER_ROW.size(); ++i) {
            const xlsx::Cell* cell = row.find(static_cast<std::uint32_t>(i + 1));
            if (!cell || !cell->has_value() || cell_text(*cell) != HEADER_ROW[i])
                matches = false;
        }
        return false;
    });
    return matches;
}

std::uint32_t append(xlsx::Workbook& workbook, const record& r)
{
    try {
        return workbook.append_row(cells_of(r, true));
    } catch (const xlsx::Error& e) {
        throw store_error(Step::change, e);
    }
}

void write_rows(xlsx::Workbook& workbook, const RowWrites& writes)
{
    try {
        for (const auto& [row, cells] : writes) {
            std::vector<xlsx::CellWrite> list;
            for (const auto& [column, cell] : cells)
                list.push_back(cell);
            workbook.active_sheet().write_cells(row, list);
        }
    } catch (const xlsx::Error& e) {
        throw store_error(Step::change, e);
    }
}

std::vector<std::uint32_t> append_all(xlsx::Workbook& workbook, const std::vector<record>& records)
{
    std::vector<std::vector<xlsx::CellWrite>> rows;
    rows.reserve(records.size());
    for (const record& r : records)
        rows.push_back(cells_of(r, true));
    try {
        return workbook.append_rows(std::move(rows));
    } catch (const xlsx::Error& e) {
        throw store_error(Step::change, e);
    }
}

int generate_id(const xlsx::Workbook& workbook, std::uint64_t random, const std::set<int>& also_taken)
{
    std::vector<bool> taken(LAST_ID + 1, false);
    for (int id : also_taken) {
        if (id >= FIRST_ID && id <= LAST_ID)
            taken[static_cast<std::size_t>(id)] = true;
    }
    try {
        workbook.active_sheet().scan([&](const xlsx::Row& row) {
            const xlsx::Cell* cell = id_cell(row);
            if (!cell || !cell->has_value())
                return true;
            // Only a text that a typed ID could match carries an ID: "0100" does not carry 100,
            // "１００" does.
            const std::string text = with_ascii_digits(value_text(*cell));
            const auto id = xlsx::parse_decimal(text);
            if (id && *id >= FIRST_ID && *id <= LAST_ID && std::to_string(*id) == text)
                taken[*id] = true;
            return true;
        }, xlsx::ColumnsToRead::only(id_column));
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
    std::vector<int> free_ids;
    for (int id = FIRST_ID; id <= LAST_ID; ++id) {
        if (!taken[static_cast<std::size_t>(id)])
            free_ids.push_back(id);
    }
    if (free_ids.empty())
        throw data_file_error(Step::no_free_id, Cause::no_free_id);
    return free_ids[random % free_ids.size()];
}

namespace {

// The row's cells A to G as search shows them.
found_record shown_cells(xlsx::Row& row)
{
    row.read_values();
    found_record shown;
    for (const auto& cell : row.cells) {
        if (cell.column >= 1 && cell.column <= shown.size() && cell.has_value())
            shown[cell.column - 1] = cell_text(cell);
    }
    return shown;
}

// The texts the form shows for `found`: empty for a cell without a value.
record form_texts(const found_record& found)
{
    record texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = found[i].value_or(std::string());
    return texts;
}

// Whether the user already agreed to write into the row despite `conflict`.
bool is_approved(const update_conflict& conflict, const std::vector<update_conflict>& approved)
{
    if (conflict.other_person && std::none_of(approved.begin(), approved.end(), [&](const update_conflict& a) {
            return a.other_person && a.current == conflict.current;
        }))
        return false;
    return std::all_of(conflict.fields.begin(), conflict.fields.end(), [&](const field_conflict& field) {
        return std::any_of(approved.begin(), approved.end(), [&](const update_conflict& a) {
            return std::any_of(a.fields.begin(), a.fields.end(), [&](const field_conflict& f) {
                return f.column == field.column && f.current == field.current && f.typed == field.typed;
            });
        });
    });
}

// The row an update of the ID `wanted` writes: the row the search showed, if it still carries the
// ID, else the first row that does; nullopt when none does. `searched` is what the search showed,
// when it searched this ID.
std::optional<found_row> row_to_update(const xlsx::Worksheet& sheet, const std::string& wanted,
                                       const update_base* searched)
{
    std::optional<found_row> first;
    std::optional<found_row> at_base;
    try {
        // The whole sheet is read: the edit needs its layout anyway.
        sheet.scan([&](xlsx::Row& row) {
            if (row.number < FIRST_ROW_LOOKED_AT || !id_matches(row, wanted))
                return true;
            const bool is_first = !first;
            const bool is_base = searched && !at_base && row.number == searched->row;
            if (is_first || is_base) {
                found_row found{row.number, shown_cells(row)};
                if (is_base)
                    at_base = found;
                if (is_first)
                    first = std::move(found);
            }
            return true;
        }, xlsx::ColumnsToRead::only(id_column));
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
    if (at_base)
        return at_base;
    return first;
}

// What an update writes into a row whose fields read `current`: the cells it changes, and what
// the user would be asked about them when measured against `searched`.
struct PlannedUpdate {
    std::vector<xlsx::CellWrite> changed;
    update_conflict conflict;
};

PlannedUpdate plan_update(const record& fields, std::string_view search_id, const record& current,
                          const update_base* searched)
{
    PlannedUpdate plan;
    update_conflict& conflict = plan.conflict;
    // A field that still reads as search shows (or showed) its cell leaves the cell as it is: a
    // date, a formatted number or a formula the user did not touch keeps its kind, and a change
    // saved elsewhere since the search stays.
    for (const auto& cell : cells_of(fields, false)) {
        const std::size_t i = cell.column - 1;
        if (cell.value == current[i] || (searched && cell.value == searched->shown[i]))
            continue;
        if (searched && current[i] != searched->shown[i])
            conflict.fields.push_back({i, searched->shown[i], current[i], cell.value});
        conflict.written.push_back(i);
        plan.changed.push_back(cell);
    }
    if (searched && !plan.changed.empty()) {
        conflict.other_person = is_other_person(searched->shown, current);
        conflict.searched = searched->shown;
        conflict.current = current;
        conflict.typed = fields;
        conflict.typed[id_column_index] = std::string(search_id);
    }
    return plan;
}

}  // namespace

std::optional<found_row> search_record(const xlsx::Workbook& workbook, std::string_view search_id)
{
    std::optional<found_row> found;
    const std::string wanted = with_ascii_digits(search_id);
    try {
        workbook.active_sheet().scan([&](xlsx::Row& row) {
            if (row.number < FIRST_ROW_LOOKED_AT || !id_matches(row, wanted))
                return true;
            found = found_row{row.number, shown_cells(row)};
            return false;
        }, xlsx::ColumnsToRead::only(id_column));
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
    return found;
}

std::optional<found_record> find_record(const xlsx::Workbook& workbook, std::string_view search_id)
{
    std::optional<found_row> found = search_record(workbook, search_id);
    if (!found)
        return std::nullopt;
    return std::move(found->cells);
}

bool update_record(xlsx::Workbook& workbook, std::string_view search_id, const record& fields)
{
    return update_record(workbook, search_id, fields, std::nullopt, {}).matched;
}

namespace {

// The slip an update without a base of its ID would make, if any: see update_slip.
std::optional<update_slip> slip_of(const PlannedUpdate& plan, const record& fields, std::string_view search_id,
                                   const record& current, const std::optional<update_base>& base)
{
    update_slip slip;
    slip.current = current;
    slip.result = current;
    for (const xlsx::CellWrite& cell : plan.changed) {
        const std::size_t i = cell.column - 1;
        slip.result[i] = cell.value;
        if (cell.value.empty() && !current[i].empty())
            slip.emptied.push_back(i);
    }
    slip.current[id_column_index] = slip.result[id_column_index] =
        current[id_column_index].empty() ? std::string(search_id) : current[id_column_index];
    if (base) {
        slip.searched_id = base->search_id;
        record typed = fields;
        typed[id_column_index] = current[id_column_index];
        slip.other_person = is_other_person(typed, current);
    }
    if (!slip.other_person && slip.emptied.empty())
        return std::nullopt;
    return slip;
}

bool is_approved(const update_slip& slip, const std::vector<update_slip>& approved)
{
    for (const update_slip& a : approved) {
        if (a.current == slip.current && a.result == slip.result)
            return true;
    }
    return false;
}

}  // namespace

UpdateOutcome update_record(xlsx::Workbook& workbook, std::string_view search_id, const record& fields,
                            const std::optional<update_base>& base, const std::vector<update_conflict>& approved,
                            const std::vector<update_slip>* approved_slips)
{
    xlsx::Worksheet& sheet = workbook.active_sheet();
    const std::string wanted = with_ascii_digits(search_id);
    // What the search showed, when it searched this ID.
    const update_base* searched = base && with_ascii_digits(base->search_id) == wanted ? &*base : nullptr;
    const std::optional<found_row> target = row_to_update(sheet, wanted, searched);
    UpdateOutcome outcome;
    if (!target)
        return outcome;
    outcome.matched = true;
    outcome.row = target->row;
    PlannedUpdate plan = plan_update(fields, search_id, form_texts(target->cells), searched);
    if (plan.changed.empty())
        return outcome;
    const bool asks = plan.conflict.other_person || !plan.conflict.fields.empty();
    if (searched && asks && !is_approved(plan.conflict, approved)) {
        outcome.conflict = std::move(plan.conflict);
        return outcome;
    }
    if (!searched && approved_slips) {
        std::optional<update_slip> slip = slip_of(plan, fields, search_id, form_texts(target->cells), base);
        if (slip && !is_approved(*slip, *approved_slips)) {
            outcome.slip = std::move(slip);
            return outcome;
        }
    }
    try {
        sheet.write_cells(target->row, plan.changed);
    } catch (const xlsx::Error& e) {
        throw store_error(Step::change, e);
    }
    return outcome;
}

namespace {

// A cell's text on its record's line of the list: each line break in it (CR LF, LF, CR, and the
// Unicode line and paragraph separators) shows as the mark ↵, so that a record keeps one line.
std::string on_one_line(std::string text)
{
    if (text.find_first_of("\r\n\xE2") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\u21B5";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text.compare(i, 3, "\u2028") == 0 || text.compare(i, 3, "\u2029") == 0) {
            out += "\u21B5";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string list_all(const xlsx::Workbook& workbook)
{
    try {
        const xlsx::Worksheet& sheet = workbook.active_sheet();
        std::vector<std::pair<std::uint32_t, std::vector<std::pair<std::uint32_t, std::string>>>> rows;
        sheet.scan([&](const xlsx::Row& row) {
            std::vector<std::pair<std::uint32_t, std::string>> values;
            for (const auto& cell : row.cells) {
                if (cell.has_value())
                    values.emplace_back(cell.column, on_one_line(cell_text(cell)));
            }
            if (!values.empty())
                rows.emplace_back(row.number, std::move(values));
            return true;
        });
        const std::uint32_t last_row = sheet.last_row_in_use();
        const std::uint32_t last_column = sheet.last_column_in_use();
        if (static_cast<std::uint64_t>(last_row) * last_column > max_listed_cells)
            throw data_file_error(Step::read, Cause::too_large_to_list,
                                  std::to_string(last_row) + " rows × " + std::to_string(last_column) + " columns");
        // A sheet whose rows are out of order is listed in row order, a repeated row on a line
        // of its own, as search finds it.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string all_data;
        auto next = rows.begin();
        for (std::uint32_t r = 1; r <= last_row; ++r) {
            while (next != rows.end() && next->first < r)
                ++next;
            auto* values = next != rows.end() && next->first == r ? &next->second : nullptr;
            // Cells in column order, so that one walk along the row finds each: the cost of a
            // row is its columns and cells, however wide the sheet. Of a cell written twice the
            // later one shows, as search reads it.
            if (values && !std::is_sorted(values->begin(), values->end(),
                                          [](const auto& a, const auto& b) { return a.first < b.first; }))
                std::stable_sort(values->begin(), values->end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
            std::size_t at = 0;
            for (std::uint32_t c = 1; c <= last_column; ++c) {
                if (c > 1)
                    all_data += '\t';
                const std::string* text = nullptr;
                while (values && at < values->size() && (*values)[at].first <= c) {
                    if ((*values)[at].first == c)
                        text = &(*values)[at].second;
                    ++at;
                }
                all_data += text ? *text : "None";
            }
            all_data += '\n';
            if (values && std::next(next) != rows.end() && std::next(next)->first == r) {
                ++next;  // the same row again, on a line of its own
                --r;
            }
        }
        return all_data;
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
}

}  // namespace store
