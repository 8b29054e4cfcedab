// Many records appended at once end exactly as the same records appended one at a time, the
// workbook saved and loaded again after each: in the same rows, with the same look, the tables,
// filters, totals and every reference to them where they would be.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sheet_helpers.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"

namespace {

using namespace sheet_helpers;
using test_support::fixture;
using test_support::read_file;
using test_support::read_zip;
using xlsx::CellWrite;

// Record `n`: a date shown through a date format, an ID, texts.
std::vector<CellWrite> record_cells(int n)
{
    CellWrite date = number(1, std::to_string(46000 + n));
    date.format = xlsx::NumberFormatName{14, "m/d/yyyy"};
    return {date, number(2, std::to_string(500 + n)), text(3, "名前" + std::to_string(n)), text(4, "東京都"),
            text(5, "港区"), text(6, "女性"), text(7, "03-" + std::to_string(n))};
}

// Every cell of the sheet in use: its place, kind, value, number format and formula.
std::vector<std::string> cells_of(const xlsx::Workbook& book)
{
    std::vector<std::string> cells;
    std::vector<std::uint32_t> with_formulas;
    book.active_sheet().scan([&](const xlsx::Row& row) {
        for (const auto& c : row.cells) {
            cells.push_back(xlsx::cell_name(row.number, c.column) + " " + std::to_string(static_cast<int>(c.kind)) +
                            " " + c.text + " " + std::to_string(c.number) + " fmt " + std::to_string(c.format_id));
            if (c.formula)
                with_formulas.push_back(row.number);
        }
        return true;
    });
    for (const std::uint32_t row : with_formulas) {
        for (const auto& [column, formula] : book.active_sheet().formulas_in_row(row))
            cells.push_back(xlsx::cell_name(row, column) + " =" + formula);
    }
    return cells;
}

// The sheet XML with each row's start tag bare: the cells alone, with their styles.
std::string cells_xml(std::string xml)
{
    for (std::size_t at = xml.find("<row "); at != std::string::npos; at = xml.find("<row ", at + 1))
        xml.erase(at + 4, xml.find('>', at) - at - 4);
    return xml;
}

struct Placed {
    std::vector<std::uint32_t> rows;
    std::string bytes;
};

Placed one_at_a_time(const std::string& workbook, int records)
{
    Placed placed;
    placed.bytes = workbook;
    for (int n = 0; n < records; ++n) {
        xlsx::Workbook book = load(placed.bytes);
        placed.rows.push_back(book.append_row(record_cells(n)));
        placed.bytes = book.to_bytes();
    }
    return placed;
}

Placed at_once(const std::string& workbook, int records)
{
    std::vector<std::vector<CellWrite>> rows;
    for (int n = 0; n < records; ++n)
        rows.push_back(record_cells(n));
    xlsx::Workbook book = load(workbook);
    Placed placed;
    placed.rows = book.append_rows(std::move(rows));
    placed.bytes = book.to_bytes();
    return placed;
}

}  // namespace

TEST(AppendRows, ManyAtOnceEndAsOneAtATime)
{
    // With `rows_made_anew`, the rows between the totals' old and new place are rows of their
    // own, not copies of the totals row's start tag with the attributes this writer spells out
    // (hidden="0", outlineLevel="0", ...): only their cells are compared.
    const std::pair<const char*, bool> workbooks[] = {
        {"placement_table_totals.xlsx", false},  // above the totals, which other sheets and names read
        {"placement_totals_everywhere.xlsx", false},  // notes, charts, formats, validations on the totals
        {"libreoffice_totals_everywhere.xlsx", true},
        {"placement_table_empty_totals.xlsx", false},
        {"placement_stock_gap.xlsx", false},  // another table below the register's
        {"placement_stock_no_totals.xlsx", false},
        {"placement_stock_under_totals.xlsx", false},  // no room below the totals: below everything
        {"placement_merged_row.xlsx", false},
        {"placement_styled_rows.xlsx", false},
        {"placement_formulas_filled_down.xlsx", false},  // rows below hold formulas that show nothing
        {"placement_counta_line.xlsx", false},
        {"openpyxl_table.xlsx", false},  // a table without totals
        {"openpyxl_table_totals.xlsx", false},
        {"openpyxl_autofilter.xlsx", false},
        {"libreoffice_autofilter.xlsx", false},
        {"exceljs_filter_beside.xlsx", false},
        {"exceljs_hidden_row.xlsx", false},
    };
    for (const auto& [name, rows_made_anew] : workbooks) {
        SCOPED_TRACE(name);
        const std::string workbook = read_file(fixture(std::string("../made/") + name));
        const Placed expected = one_at_a_time(workbook, 12);
        const Placed placed = at_once(workbook, 12);
        EXPECT_EQ(placed.rows, expected.rows);
        EXPECT_EQ(cells_of(load(placed.bytes)), cells_of(load(expected.bytes)));
        // Every part as the one-at-a-time appends leave it: the sheet, tables, names, other
        // sheets, notes, charts, styles.
        const auto parts = read_zip(placed.bytes);
        const auto expected_parts = read_zip(expected.bytes);
        ASSERT_EQ(parts.size(), expected_parts.size());
        for (const auto& [part, entry] : expected_parts) {
            if (rows_made_anew && part == "xl/worksheets/sheet1.xml")
                EXPECT_EQ(cells_xml(parts.at(part).content), cells_xml(entry.content));
            else
                EXPECT_EQ(parts.at(part).content, entry.content) << part;
        }
    }
}

// Rows of differing columns, and rows appended to a workbook edited since its load.
TEST(AppendRows, RowsOfOtherColumnsAndEarlierEditsAreTakenInTurn)
{
    const std::string workbook = read_file(fixture("../made/placement_table_totals.xlsx"));
    std::vector<std::vector<CellWrite>> rows = {record_cells(0), {text(3, "名前だけ")}, record_cells(1)};
    xlsx::Workbook book = load(workbook);
    book.active_sheet().write_cells(2, {text(7, "090-0000")});
    const std::vector<std::uint32_t> placed = book.append_rows(rows);

    std::string expected_bytes = workbook;
    {
        xlsx::Workbook edited = load(expected_bytes);
        edited.active_sheet().write_cells(2, {text(7, "090-0000")});
        expected_bytes = edited.to_bytes();
    }
    std::vector<std::uint32_t> expected_rows;
    for (auto& cells : rows) {
        xlsx::Workbook one = load(expected_bytes);
        expected_rows.push_back(one.append_row(cells));
        expected_bytes = one.to_bytes();
    }
    EXPECT_EQ(placed, expected_rows);
    EXPECT_EQ(placed, (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_EQ(cells_of(load(book.to_bytes())), cells_of(load(expected_bytes)));
}
