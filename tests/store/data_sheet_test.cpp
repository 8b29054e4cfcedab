// Which sheet of a workbook of several the actions use: the active one, or the register when the
// active one is something else and exactly one other sheet starts with the header row.
#include <gtest/gtest.h>

#include <string>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"

namespace {

using test_support::InTempDir;
using test_support::read_zip;
using test_support::text_cell;

// A register holding record 101, 山田.
std::string register_sheet()
{
    std::string header = "<row r=\"1\">";
    const char* columns = "ABCDEFG";
    // Pairs each header text with its column, so index 2 becomes cell C1. The letters must cover
    // the whole of HEADER_ROW: a header wider than seven columns needs more of them.
    for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
        header += text_cell(std::string(1, columns[i]) + "1", store::HEADER_ROW[i]);
    header += "</row>";
    // Only B2 and C2 exist in the record's row. The absent cells are what the listing later shows
    // as None, unlike cells written with an empty text.
    return test_support::sheet(header + "<row r=\"2\"><c r=\"B2\"><v>101</v></c>" + text_cell("C2", "山田") + "</row>");
}

// The one text in A1 is no header title, so this sheet does not pass for a register, and it holds
// no record to find.
std::string memo_sheet()
{
    return test_support::sheet("<row r=\"1\">" + text_cell("A1", "覚え書き") + "</row>");
}

}  // namespace

TEST(DataSheet, AMemoLeftActiveGivesWayToTheOneRegister)
{
    InTempDir dir;
    test_support::write_file(store::EXCEL_FILE,
                             test_support::workbook_with_sheets({{"名簿", register_sheet()}, {"メモ", memo_sheet()}}, 1));
    // Taken before any change, for the comparison at the end. The active index 1 counts from zero,
    // so the memo is the second sheet, sheet2.xml.
    const std::string memo_before = read_zip(test_support::read_file(store::EXCEL_FILE)).at("xl/worksheets/sheet2.xml").content;

    const store::data_sheet sheet = test_support::find_data_sheet();
    EXPECT_EQ(sheet.name, "名簿");
    EXPECT_EQ(sheet.sheet_count, 2u);
    EXPECT_TRUE(sheet.starts_with_header);
    // Stops the test when the record is missing, since the next line dereferences the result.
    // Index 2 is the name, after date and ID.
    ASSERT_TRUE(test_support::find_record("101"));
    EXPECT_EQ(*test_support::find_record("101")->at(2), "山田");
    const int id = test_support::register_record({"2026-12-24", "", "佐藤", "", "", "女性", ""});
    EXPECT_EQ(test_support::list_all(), "日付\tID\t氏名\t都道府県\t市町村\t性別\t電話番号\n"
                                 "None\t101\t山田\tNone\tNone\tNone\tNone\n"
                                 "2026-12-24\t" + std::to_string(id) + "\t佐藤\t\t\t女性\t\n");
    // The ID field is blank here: the first argument picks the record, which keeps 101, as the
    // next lookup shows.
    EXPECT_TRUE(test_support::update_record("101", {"", "", "山田 太郎", "", "", "", ""}));
    EXPECT_EQ(*test_support::find_record("101")->at(2), "山田 太郎");
    // The memo is as it was, and still the sheet shown on opening.
    const auto after = read_zip(test_support::read_file(store::EXCEL_FILE));
    EXPECT_EQ(after.at("xl/worksheets/sheet2.xml").content, memo_before);
    EXPECT_NE(after.at("xl/workbook.xml").content.find("activeTab=\"1\""), std::string::npos);
}

TEST(DataSheet, TheActiveSheetStaysWhenNoneOrSeveralOthersAreRegisters)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> sheets;
        std::size_t active;
        const char* used;
        bool starts_with_header;
    };
    // In the first case two other sheets qualify, so neither displaces the memo. In the third the
    // active sheet has the header itself, so 名簿1 does not compete with it.
    const Case cases[] = {
        {"two registers besides the memo", {{"名簿1", register_sheet()}, {"メモ", memo_sheet()}, {"名簿2", register_sheet()}}, 1,
         "メモ", false},
        {"no register", {{"表", memo_sheet()}, {"メモ", memo_sheet()}}, 1, "メモ", false},
        {"the active register among two", {{"名簿1", register_sheet()}, {"名簿2", register_sheet()}}, 1, "名簿2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        test_support::write_file(store::EXCEL_FILE, test_support::workbook_with_sheets(c.sheets, c.active));
        const store::data_sheet sheet = test_support::find_data_sheet();
        EXPECT_EQ(sheet.name, c.used);
        EXPECT_EQ(sheet.starts_with_header, c.starts_with_header);
        // Each register sheet holds record 101 and the memo does not, so this lookup shows whether
        // it read the same sheet that find_data_sheet named.
        EXPECT_EQ(test_support::find_record("101").has_value(), c.starts_with_header);
    }
}
