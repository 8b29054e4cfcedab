// Registers kept in spreadsheet programs: a record lands where a spreadsheet user expects it,
// inside the tables and filters above it and right below the last row that shows something.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// The uncompressed text of `part` of the data file.
std::string part_of_data_file(const std::string& part)
{
    return read_zip(read_file("data.xlsx")).at(part).content;
}

// The row element of row `row` in `sheet_xml`.
std::string row_xml(const std::string& sheet_xml, int row)
{
    const std::string open = "<row r=\"" + std::to_string(row) + "\"";
    const auto begin = sheet_xml.find(open);
    if (begin == std::string::npos)
        return {};
    return sheet_xml.substr(begin, sheet_xml.find("</row>", begin) + 6 - begin);
}

struct GrowCase {
    const char* workbook;                   // in tests/fixtures/made
    int record_row;                         // where the new record lands
    std::vector<std::pair<std::string, std::string>> parts_holding;  // part, text it must hold
};

const std::vector<GrowCase> grow_cases = {
    // A table and its own filter grow; its calculated column is filled into the new row.
    {"openpyxl_table.xlsx", 7,
     {{"xl/tables/table1.xml", "ref=\"A1:H7\""}, {"xl/tables/table1.xml", "<autoFilter ref=\"A1:H7\""},
      {"xl/worksheets/sheet1.xml", "<c r=\"H7\"><f>C7&amp;&quot;様&quot;</f></c>"}}},
    {"libreoffice_table.xlsx", 7,
     {{"xl/tables/table1.xml", " ref=\"A1:H7\""}, {"xl/tables/table1.xml", "<autoFilter ref=\"A1:H7\""}}},
    // A table with a totals row takes the record above its totals, which move down a row.
    {"openpyxl_table_totals.xlsx", 7,
     {{"xl/tables/table1.xml", "ref=\"A1:G8\""}, {"xl/worksheets/sheet1.xml", "<c r=\"B8\"><f>SUBTOTAL(103,B2:B6)</f>"}}},
    // The sheet's filter and the workbook's hidden filter range grow.
    {"openpyxl_autofilter.xlsx", 7,
     {{"xl/worksheets/sheet1.xml", "<autoFilter ref=\"A1:G7\""}, {"xl/workbook.xml", "'Sheet'!$A$1:$G$7<"}}},
    {"libreoffice_autofilter.xlsx", 7,
     {{"xl/worksheets/sheet1.xml", "<autoFilter ref=\"A1:G7\""}, {"xl/workbook.xml", ">Sheet!$A$1:$G$7<"}}},
};

}  // namespace

TEST(EditedElsewhere, TablesAndFiltersTakeInTheNewRecord)
{
    for (const auto& c : grow_cases) {
        SCOPED_TRACE(c.workbook);
        InTempDir dir;
        const std::string original = read_file(fixture(std::string("../made/") + c.workbook));
        write_file("data.xlsx", original);

        const std::string id = std::to_string(test_support::register_record(new_record));
        EXPECT_NE(row_xml(part_of_data_file("xl/worksheets/sheet1.xml"), c.record_row).find("<v>" + id + "</v>"),
                  std::string::npos);
        for (const auto& [part, text] : c.parts_holding)
            EXPECT_NE(part_of_data_file(part).find(text), std::string::npos) << part << " lacks " << text;

        // Every part that is neither the sheet nor a grown range keeps its stored bytes.
        const auto before = read_zip(original);
        const auto after = read_zip(read_file("data.xlsx"));
        for (const auto& [part, entry] : before) {
            if (part == "xl/worksheets/sheet1.xml" || part == "xl/workbook.xml" || part.starts_with("xl/tables/"))
                continue;
            EXPECT_EQ(after.at(part).compressed, entry.compressed) << part;
        }
    }
}

// A helper column filled far down beside the records: the record goes below the last row whose
// record columns A to G show something, whatever the helper column holds (a formula cached as
// an empty text, or one never computed).
TEST(EditedElsewhere, RowsThatOnlyLookEmptyDoNotPushRecordsDown)
{
    struct Case {
        const char* workbook;
        int record_row;
    };
    for (const Case c : {Case{"libreoffice_helper_column.xlsx", 7}, Case{"openpyxl_helper_column.xlsx", 7}}) {
        SCOPED_TRACE(c.workbook);
        InTempDir dir;
        write_file("data.xlsx", read_file(fixture(std::string("../made/") + c.workbook)));
        const std::string listed_before = test_support::list_all();

        const std::string id = std::to_string(test_support::register_record(new_record));
        const std::string row = row_xml(part_of_data_file("xl/worksheets/sheet1.xml"), c.record_row);
        EXPECT_NE(row.find("<v>" + id + "</v>"), std::string::npos) << row;
        if (std::string(c.workbook).starts_with("libreoffice")) {
            // The helper formula of that row stays and now sees the record.
            EXPECT_NE(row.find("<c r=\"H7\" s=\"0\"><f aca=\"false\">IF(C7="), std::string::npos) << row;
            EXPECT_EQ(std::count(listed_before.begin(), listed_before.end(), '\n'), 6);
            const std::string listed_after = test_support::list_all();
            EXPECT_EQ(std::count(listed_after.begin(), listed_after.end(), '\n'), 7);
        }
    }
}

// Registers laid out as forms and lists beside the records, from ExcelJS and SheetJS: the record
// goes right below the last row whose columns A to G show something, into a hidden row made
// visible, and only tables and filters over those columns grow.
TEST(EditedElsewhere, RecordsGoBelowTheLastRecordShown)
{
    struct Case {
        const char* workbook;  // in tests/fixtures/made: a header and three records in A1:G4
        std::vector<std::pair<std::string, std::string>> parts_holding;  // part, text it must hold
        std::vector<std::pair<std::string, std::string>> parts_lacking;
    };
    const std::string sheet = "xl/worksheets/sheet1.xml";
    const Case cases[] = {
        // 16 blank form lines as empty shared strings: they show nothing, the record fills line 1.
        {"exceljs_blank_form.xlsx", {}, {}},
        {"sheetjs_blank_form.xlsx", {}, {}},
        // The drop-down list in the hidden column K1:K47 stays where it is, beside the record.
        {"exceljs_helper_list.xlsx", {{sheet, "<c r=\"K5\" t=\"s\"><v>"}}, {}},
        // The hidden empty row 5 receives the record and is shown.
        {"sheetjs_hidden_row.xlsx", {{sheet, "<row r=\"5\" hidden=\"0\">"}}, {{sheet, "hidden=\"1\""}}},
        {"exceljs_hidden_row.xlsx", {{sheet, "<row r=\"5\" hidden=\"0\""}}, {{sheet, "hidden=\"1\""}}},
        // A table and a filter in I1:J4 beside the records keep their ranges.
        {"exceljs_table_beside.xlsx", {{"xl/tables/table1.xml", "ref=\"I1:J4\""}}, {{sheet, "<c r=\"I5\""}}},
        {"exceljs_filter_beside.xlsx", {{sheet, "<autoFilter ref=\"I1:J4\"/>"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workbook);
        InTempDir dir;
        write_file("data.xlsx", read_file(fixture(std::string("../made/") + c.workbook)));

        const std::string id = std::to_string(test_support::register_record(new_record));
        const std::string row = row_xml(part_of_data_file(sheet), 5);
        EXPECT_NE(row.find("<v>" + id + "</v>"), std::string::npos) << row;
        EXPECT_EQ(test_support::find_record(id), (store::found_record{"2026-12-24", id, "新規 登録", "京都府", "京都市", "女性",
                                                                "075-000-0000"}));
        for (const auto& [part, text] : c.parts_holding)
            EXPECT_NE(part_of_data_file(part).find(text), std::string::npos) << part << " lacks " << text;
        for (const auto& [part, text] : c.parts_lacking)
            EXPECT_EQ(part_of_data_file(part).find(text), std::string::npos) << part << " holds " << text;
    }
}
