/*
 * Checks what is read from a sheet: the positions of rows and cells, which of them count as in
 * use, and when their values are there. Small sheets are built as text, loaded, and examined
 * through rows_of, the last row and column in use, or a scan that calls back for each row. Several
 * samples declare sizes or counts that do not match their content, and the results must rest on
 * the elements really present.
 */
#include "xlsx/worksheet.h"

#include <gtest/gtest.h>

#include "sheet_helpers.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/error.h"

namespace {

using namespace sheet_helpers;
using test_support::fixture;
using test_support::read_file;
using test_support::read_zip;
using test_support::sheet;
using test_support::workbook_with_sheet;
using xlsx::CellWrite;
using xlsx::Workbook;

}  // namespace

TEST(WorksheetReader, RowsAndCellsWithoutReferencesCountOnFromThePreviousOne)
{
    // The first row has no number and becomes row 1, with cells A1 and B1. The cell after C4
    // becomes D4, and the row after row 4 is row 5.
    Workbook book = load(workbook_with_sheet(
        sheet("<row><c><v>1</v></c><c t=\"inlineStr\"><is><t> </t></is></c></row><row r=\"4\"><c r=\"C4\"><v>3</v></c><c><v>4</v></c></row><row/>")));
    EXPECT_EQ(rows_of(book), (std::vector<std::vector<std::string>>{{"A1=", "B1= "}, {"C4=", "D4="}, {}}));
    // Row 5 has no cells, so it is listed by rows_of but is not in use.
    EXPECT_EQ(book.active_sheet().last_row_in_use(), 4u);
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 4u);
}

TEST(WorksheetReader, StyledEmptyCellsAndEmptyRowsAreNotInUse)
{
    // H1 and A9 have a style but no content, and row 2 has only a height, so none of them counts.
    // B3 does, which gives row 3 and column 2 whatever the dimension claims.
    Workbook book = load(workbook_with_sheet(sheet(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"H1\" s=\"2\"/></row>"
        "<row r=\"2\" ht=\"30\" customHeight=\"1\"/><row r=\"3\"><c r=\"B3\"><f>A1</f></c></row>"
        "<row r=\"9\" s=\"1\" customFormat=\"1\"><c r=\"A9\" s=\"1\"/></row>",
        "<dimension ref=\"A1:XFD1048576\"/>")));
    EXPECT_EQ(book.active_sheet().last_row_in_use(), 3u) << "a formula without a cached value is in use";
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 2u);
}

TEST(WorksheetReader, AbsurdCountsDriveNoAllocation)
{
    // One string is there although the counts say 4294967295, and spans and dimension claim the
    // full sheet for a single cell. Reserving room by such figures could exhaust memory before the
    // first cell is read.
    const std::string strings =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4294967295" uniqueCount="4294967295"><si><t>x</t></si></sst>)";
    Workbook book = load(workbook_with_sheet(
        sheet("<row r=\"1\" spans=\"1:16384\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<dimension ref=\"A1:XFD1048576\"/>"),
        {{"xl/sharedStrings.xml", strings}}));
    EXPECT_EQ(rows_of(book), (std::vector<std::vector<std::string>>{{"A1=x"}}));
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 1u);
}

TEST(WorksheetReader, OnlyTheColumnsToReadComeWithValues)
{
    Workbook book = load(workbook_with_sheet(
        sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"str\"><v>b</v></c><c r=\"C1\" s=\"1\"/></row>")));
    struct Case {
        const char* name;
        xlsx::ColumnsToRead columns;
        std::vector<bool> with_value;
    };
    // in_use must be right even for a cell whose value was left out, so it is the same in all
    // three cases. has_value follows the chosen columns until read_values is called. C1 has only a
    // style and never gets a value.
    for (const auto& c : {Case{"all", xlsx::ColumnsToRead::all(), {true, true, false}},
                          Case{"only B", xlsx::ColumnsToRead::only(2), {false, true, false}},
                          Case{"none", xlsx::ColumnsToRead::none(), {false, false, false}}}) {
        std::vector<bool> with_value, in_use, after_read_values;
        book.active_sheet().scan(
            [&](xlsx::Row& row) {
                for (const auto& cell : row.cells) {
                    with_value.push_back(cell.has_value());
                    in_use.push_back(cell.in_use());
                }
                // read_values also fetches what the choice of columns left out, so A1 and B1 have
                // values afterwards even with none.
                row.read_values();
                for (const auto& cell : row.cells)
                    after_read_values.push_back(cell.has_value());
                return true;
            },
            c.columns);
        EXPECT_EQ(with_value, c.with_value) << c.name;
        EXPECT_EQ(in_use, (std::vector<bool>{true, true, false})) << c.name;
        EXPECT_EQ(after_read_values, (std::vector<bool>{true, true, false})) << c.name;
    }
}

TEST(WorksheetReader, UnreadSharedStringsAreCheckedAgainstTheStringsThere)
{
    // The table declares one string and holds two.
    const std::string strings =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" uniqueCount="1"><si><t>x</t></si><si><t>y</t></si></sst>)";
    // The scan reads only column B, so the string of A1 is not asked for, yet its index still has
    // to be checked.
    auto scan_column_b = [&](const std::string& index) {
        Workbook book = load(workbook_with_sheet(
            sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + index + "</v></c><c r=\"B1\"><v>5</v></c></row>"),
            {{"xl/sharedStrings.xml", strings}}));
        book.active_sheet().scan([](xlsx::Row&) { return true; }, xlsx::ColumnsToRead::only(2));
    };
    // Indexes count from 0: with two strings 1 is the last good one and 2 is past the end. The
    // declared count of 1 would wrongly refuse the first.
    EXPECT_NO_THROW(scan_column_b("1"));
    try {
        scan_column_b("2");
        ADD_FAILURE() << "no error";
    } catch (const xlsx::Error& e) {
        EXPECT_EQ(e.detail(), "xl/worksheets/sheet1.xml A1: shared string 2 does not exist");
    }
}
