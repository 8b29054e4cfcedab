// Where a record lands in registers laid out by others, and how it looks there: inside a table
// above its totals, never under a merge, past formulas that can only show nothing, in the look
// of the record above.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"

namespace {

using test_support::fixture;
using test_support::InTempDir;
using test_support::read_file;
using test_support::read_zip;
using test_support::write_file;

const store::record new_record = {"2026-12-24", "", "新規 登録", "京都府", "京都市", "女性", "075-000-0000"};

// The row element of row `row` in `sheet_xml`.
std::string row_xml(const std::string& sheet_xml, int row)
{
    const std::string open = "<row r=\"" + std::to_string(row) + "\"";
    const auto begin = sheet_xml.find(open);
    if (begin == std::string::npos)
        return {};
    return sheet_xml.substr(begin, sheet_xml.find("</row>", begin) + 6 - begin);
}

struct Case {
    const char* workbook;  // in tests/fixtures/made
    const char* sheet;     // the register's part
    int record_row;
    // Texts the parts hold afterwards: a row's element ("row 7") or a whole part.
    std::vector<std::pair<std::string, std::string>> holding;
};

const Case cases[] = {
    // The register is the first sheet; a memo sheet was left active.
    {"placement_memo_active.xlsx", "xl/worksheets/sheet1.xml", 7, {}},
    // Inside the table above its totals, which move down with every reference to them; the
    // record takes the look of the record above (style 2, height 20), the totals keep theirs.
    {"placement_table_totals.xlsx", "xl/worksheets/sheet1.xml", 7,
     {{"row 7", "<row r=\"7\" ht=\"20\" customHeight=\"1\">"},
      {"row 7", "<c r=\"A7\" s=\"2\" t=\"inlineStr\"><is><t>2026-12-24</t></is></c>"},
      {"row 7", "<c r=\"G7\" s=\"2\" t=\"inlineStr\">"},
      {"row 7", "<c r=\"J7\"><f>B8</f>"},  // beside the table: stays, and still reads the total
      {"row 8", "<row r=\"8\" ht=\"24\" customHeight=\"1\"><c r=\"A8\" s=\"3\" t=\"inlineStr\"><is><t>&#21512;&#35336;</t>"},
      {"row 8", "<c r=\"B8\"><f>SUBTOTAL(103,名簿表[ID])</f></c><c r=\"L8\""},  // beside the note
      {"xl/tables/table1.xml", "ref=\"A1:G8\""},
      {"xl/tables/table1.xml", "<autoFilter ref=\"A1:G7\"/>"},
      {"xl/worksheets/sheet2.xml", "<f>名簿!B8</f>"},
      {"xl/workbook.xml", "<definedName name=\"人数\">名簿!$B$8</definedName>"}}},
    // A totals row that shows nothing yet is the table's all the same.
    {"placement_table_empty_totals.xlsx", "xl/worksheets/sheet1.xml", 7,
     {{"xl/tables/table1.xml", "ref=\"A1:G8\""}, {"xl/tables/table1.xml", "<autoFilter ref=\"A1:G7\"/>"}}},
    // Not under the empty merged A7:B7, but in the row below it.
    {"placement_merged_row.xlsx", "xl/worksheets/sheet1.xml", 8, {{"row 7", "<row r=\"7\""}}},
    // The look of the record above, not of the header.
    {"placement_styled_rows.xlsx", "xl/worksheets/sheet1.xml", 7,
     {{"row 7", "<row r=\"7\" ht=\"20\" customHeight=\"1\"><c r=\"A7\" s=\"2\" t=\"inlineStr\">"},
      {"row 7", "<c r=\"B7\" s=\"2\"><v>"}}},
    // A date column filled down with =IF(B7="","",TODAY()) never computed shows nothing below
    // the records; the record's date replaces the formula of its row.
    {"placement_formulas_filled_down.xlsx", "xl/worksheets/sheet1.xml", 7,
     {{"row 8", "<f>IF(B8=\"\",\"\",TODAY())</f>"}}},
    // A count right below the records that no table marks as totals stays where it is; the
    // record goes below it.
    {"placement_counta_line.xlsx", "xl/worksheets/sheet1.xml", 8, {{"row 7", "<f>COUNTA(B2:B6)</f>"}}},
    // Only the register's own table takes the record: 備品 below it never grows.
    {"placement_stock_gap.xlsx", "xl/worksheets/sheet1.xml", 5,
     {{"row 6", "<f>SUBTOTAL(103,名簿表[ID])</f>"},
      {"xl/tables/table1.xml", "ref=\"A1:G6\""},
      {"xl/tables/table2.xml", "ref=\"A8:C11\""}}},
    {"placement_stock_no_totals.xlsx", "xl/worksheets/sheet1.xml", 5,
     {{"xl/tables/table1.xml", "ref=\"A1:G5\""}, {"xl/tables/table2.xml", "ref=\"A7:C10\""}}},
    // 備品 right below the totals: the record goes below everything, in no table.
    {"placement_stock_under_totals.xlsx", "xl/worksheets/sheet1.xml", 10,
     {{"row 5", "<f>SUBTOTAL(103,"},
      {"xl/tables/table1.xml", "ref=\"A1:G5\""},
      {"xl/tables/table2.xml", "ref=\"A6:C9\""}}},
    // Every part that refers to the totals follows them from row 5 to row 6; a reference into
    // another workbook does not, and a sheet's name matches in any case.
    {"placement_totals_everywhere.xlsx", "xl/worksheets/sheet1.xml", 5,
     {{"row 6", "<f>SUBTOTAL(103,名簿表[ID])</f>"},
      {"xl/worksheets/sheet1.xml", "<conditionalFormatting sqref=\"A6:G6\">"},
      {"xl/worksheets/sheet1.xml", "<formula>$B$6&gt;2</formula>"},
      {"xl/worksheets/sheet1.xml", "<conditionalFormatting sqref=\"A2:G4\">"},
      {"xl/worksheets/sheet1.xml", "<formula>$B2=$B$6</formula>"},
      {"xl/worksheets/sheet1.xml", "<dataValidation sqref=\"B6\""},
      {"xl/worksheets/sheet1.xml", "<formula1>$B$6</formula1>"},
      {"xl/worksheets/sheet1.xml", "<hyperlink ref=\"A6\" location=\"Sheet1!B6\"/>"},
      // The filled-down formula's cells read differently now: each gets its own.
      {"row 3", "<c r=\"J3\"><f>B4</f>"},
      {"row 4", "<c r=\"J4\"><f>B6</f>"},
      {"xl/worksheets/sheet2.xml", "<f>sheet1!B6</f>"},
      {"xl/worksheets/sheet2.xml", "<f>[1]Sheet1!$B$5</f>"},
      {"xl/comments/comment1.xml", "<comment ref=\"B6\""},
      {"xl/drawings/commentsDrawing1.vml", "<ns2:Row>5</ns2:Row>"},
      {"xl/charts/chart1.xml", "<f>'Sheet1'!$B$6</f>"},
      {"xl/workbook.xml", "'Sheet1'!$A$1:$G$6</definedName>"}}},
    // The same saved by LibreOffice, which writes its own parts and names.
    {"libreoffice_totals_everywhere.xlsx", "xl/worksheets/sheet1.xml", 5,
     {{"row 6", "<f aca=\"false\">SUBTOTAL(103,名簿表[ID])</f>"},
      {"xl/worksheets/sheet1.xml", "<conditionalFormatting sqref=\"A6:G6\">"},
      {"xl/worksheets/sheet1.xml", "<formula>$B$6&gt;2</formula>"},
      {"xl/worksheets/sheet1.xml", "<formula>$B2=$B$6</formula>"},
      {"xl/worksheets/sheet1.xml", "sqref=\"B6\" type=\"whole\"><formula1>$B$6</formula1>"},
      {"xl/worksheets/sheet1.xml", "<hyperlink ref=\"A6\" location=\"Sheet1!B6\""},
      {"row 4", "<f aca=\"false\">B6</f>"},
      {"xl/worksheets/sheet2.xml", "<f aca=\"false\">Sheet1!B6</f>"},
      {"xl/worksheets/sheet2.xml", "<f aca=\"false\">[1]sheet1!$b$5</f>"},
      {"xl/comments1.xml", "<comment ref=\"B6\""},
      {"xl/drawings/vmlDrawing1.vml", "<x:Anchor>0, 79, 0, 2, 2, 64, 5, 1</x:Anchor>"},
      {"xl/drawings/vmlDrawing1.vml", "<x:Row>5</x:Row>"},
      {"xl/charts/chart1.xml", "<c:f>Sheet1!$B$6</c:f>"},
      {"xl/workbook.xml", ">Sheet1!$A$1:$G$6</definedName>"}}},
    {"libreoffice_stock_gap.xlsx", "xl/worksheets/sheet1.xml", 5,
     {{"xl/tables/table2.xml", "name=\"名簿表\" displayName=\"名簿表\" ref=\"A1:G6\""},
      {"xl/tables/table1.xml", "name=\"備品\" displayName=\"備品\" ref=\"A8:C11\""}}},
    {"libreoffice_stock_under_totals.xlsx", "xl/worksheets/sheet1.xml", 10,
     {{"xl/tables/table2.xml", "name=\"名簿表\" displayName=\"名簿表\" ref=\"A1:G5\""},
      {"xl/tables/table1.xml", "name=\"備品\" displayName=\"備品\" ref=\"A6:C9\""}}},
};

}  // namespace

TEST(Placement, RecordsLandWhereASpreadsheetUserLooks)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workbook);
        InTempDir dir;
        write_file("data.xlsx", read_file(fixture(std::string("../made/") + c.workbook)));
        const std::string id = std::to_string(test_support::register_record(new_record));
        const auto parts = read_zip(read_file("data.xlsx"));
        const std::string& sheet = parts.at(c.sheet).content;
        const std::string record = row_xml(sheet, c.record_row);
        EXPECT_NE(record.find("<v>" + id + "</v>"), std::string::npos) << record;
        EXPECT_NE(record.find("<t>新規 登録</t>"), std::string::npos) << record;
        for (const auto& [where, text] : c.holding) {
            const std::string in = where.starts_with("row ") ? row_xml(sheet, std::stoi(where.substr(4))) : parts.at(where).content;
            EXPECT_NE(in.find(text), std::string::npos) << where << " lacks " << text << ":\n" << in;
        }
        ASSERT_TRUE(test_support::find_record(id));
    }
}

// Where the register's table cannot take the record, the registration says so.
TEST(Placement, ARecordBelowEverythingIsToldApart)
{
    const std::pair<const char*, bool> cases[] = {
        {"placement_table_totals.xlsx", false},
        {"placement_stock_gap.xlsx", false},
        {"placement_stock_under_totals.xlsx", true},
        {"placement_memo_active.xlsx", false},
    };
    for (const auto& [workbook, below] : cases) {
        SCOPED_TRACE(workbook);
        InTempDir dir;
        write_file("data.xlsx", read_file(fixture(std::string("../made/") + workbook)));
        bool below_table = !below;
        ASSERT_TRUE(store::RecordStore().register_record(new_record, &below_table));
        EXPECT_EQ(below_table, below);
    }
}
