#include "sync/copy_records.h"

#include <map>
#include <utility>

#include "errors/errors.h"
#include "records/sheet_records.h"
#include "xlsx/decimal.h"
#include "xlsx/number_format.h"

namespace store {

namespace {

// How a copy's cell is written into the file: a number (a date or time among them) as a number
// shown through the copy's number format, a truth value as one; a text, and what has no kind of
// its own to keep (an error value, a date that stands for no serial), as the text it shows.
xlsx::CellWrite write_of(const xlsx::Cell& cell, std::uint32_t column, const std::string& shown)
{
    xlsx::CellWrite w{column, xlsx::CellWrite::Kind::text, shown};
    if (cell.kind == xlsx::CellKind::number) {
        w.kind = xlsx::CellWrite::Kind::number;
        w.value = xlsx::format_number(cell.number);
        w.format = xlsx::number_format_of(cell);
    } else if (cell.kind == xlsx::CellKind::boolean) {
        w.kind = xlsx::CellWrite::Kind::boolean;
        w.value = cell.number != 0 ? "1" : "0";
    } else if (cell.kind == xlsx::CellKind::iso_date) {
        if (const auto serial = xlsx::iso_date_serial(cell.text, cell.date1904)) {
            w.kind = xlsx::CellWrite::Kind::number;
            w.value = xlsx::format_number(*serial);
            w.format = xlsx::number_format_of(cell);
        }
    }
    return w;
}

// A copy's cell in `row` that holds `formula`, written as that formula (its relative references
// moved with the row, as a spreadsheet program moves those of a row copied elsewhere) with the
// result the copy holds, so that it shows the same until a spreadsheet program computes it anew.
xlsx::CellWrite formula_write_of(const xlsx::Cell& cell, std::uint32_t row, std::uint32_t column,
                                 const std::string& formula)
{
    xlsx::CellWrite w{column, xlsx::CellWrite::Kind::formula, formula, xlsx::number_format_of(cell), std::nullopt, row};
    switch (cell.kind) {
    case xlsx::CellKind::number:
        w.result = xlsx::CellWrite::Result{xlsx::CellKind::number, xlsx::format_number(cell.number)};
        break;
    case xlsx::CellKind::text:
    case xlsx::CellKind::error:
        w.result = xlsx::CellWrite::Result{cell.kind, cell.text};
        break;
    case xlsx::CellKind::boolean:
        w.result = xlsx::CellWrite::Result{xlsx::CellKind::boolean, cell.number != 0 ? "1" : "0"};
        break;
    case xlsx::CellKind::iso_date:
        if (const auto serial = xlsx::iso_date_serial(cell.text, cell.date1904))
            w.result = xlsx::CellWrite::Result{xlsx::CellKind::number, xlsx::format_number(*serial)};
        break;
    case xlsx::CellKind::none:
        break;
    }
    return w;
}

}  // namespace

// The records of the active sheet: every row that shows something in columns A to G, the header
// row aside. `with_cells`: each with the writes of its cells.
std::vector<SheetRecord> records_of(const xlsx::Workbook& workbook, bool with_cells)
{
    std::vector<SheetRecord> records;
    try {
        const xlsx::Worksheet& sheet = workbook.active_sheet();
        // Rows with a formula among the record's cells: those cells, read when the scan is done.
        std::vector<std::pair<std::size_t, std::map<std::uint32_t, xlsx::Cell>>> with_formulas;
        sheet.scan([&](const xlsx::Row& row) {
            SheetRecord r;
            r.row = row.number;
            bool shows = false;
            std::map<std::uint32_t, xlsx::Cell> formula_cells;
            for (const auto& cell : row.cells) {
                if (cell.column < 1 || cell.column > r.texts.size())
                    continue;
                const std::size_t i = cell.column - 1;
                if (with_cells && cell.formula && i != id_column_index)
                    formula_cells[cell.column] = cell;
                if (!cell.has_value())
                    continue;
                r.texts[i] = cell_text(cell);
                if (i == id_column_index)
                    r.id_key = with_ascii_digits(value_text(cell));
                else if (with_cells)
                    r.cells[i] = write_of(cell, cell.column, r.texts[i]);
                shows = shows || !r.texts[i].empty();
            }
            if (shows && r.texts != HEADER_ROW) {
                if (!formula_cells.empty())
                    with_formulas.emplace_back(records.size(), std::move(formula_cells));
                records.push_back(std::move(r));
            }
            return true;
        });
        for (auto& [index, cells] : with_formulas) {
            SheetRecord& r = records[index];
            for (const auto& [column, formula] : sheet.formulas_in_row(r.row)) {
                const auto cell = cells.find(column);
                if (cell != cells.end())
                    r.cells[column - 1] = formula_write_of(cell->second, r.row, column, formula);
            }
        }
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
    return records;
}

// The ID `key` stands for, where it is one a registration could draw.
std::optional<int> id_of(const std::string& key)
{
    const auto id = xlsx::parse_decimal(key);
    if (id && *id >= FIRST_ID && *id <= LAST_ID && std::to_string(*id) == key)
        return static_cast<int>(*id);
    return std::nullopt;
}

// A copy's cell as written into a workbook that cannot take a number format: a number or
// formula shown through one, as the text it showed.
xlsx::CellWrite fitted(const xlsx::CellWrite& w, const std::string& shown, bool keeps_formats)
{
    if (keeps_formats || !w.format || *w.format == xlsx::NumberFormatName{})
        return w;
    return {w.column, xlsx::CellWrite::Kind::text, shown};
}

std::vector<xlsx::CellWrite> cells_for(const SheetRecord& r, bool keeps_formats)
{
    std::vector<xlsx::CellWrite> cells;
    for (std::size_t i = 0; i < r.texts.size(); ++i) {
        const auto column = static_cast<std::uint32_t>(i + 1);
        if (i == id_column_index) {
            if (r.texts[i].empty())
                continue;
            const std::string digits = with_ascii_digits(r.texts[i]);
            if (id_of(digits))
                cells.push_back({column, xlsx::CellWrite::Kind::number, digits});
            else
                cells.push_back({column, xlsx::CellWrite::Kind::text, r.texts[i]});
            continue;
        }
        if (r.cells[i])
            cells.push_back(fitted(*r.cells[i], r.texts[i], keeps_formats));
        else
            cells.push_back({column, xlsx::CellWrite::Kind::text, r.texts[i]});
    }
    return cells;
}

}  // namespace store
