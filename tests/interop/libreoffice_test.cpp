// Round trips through a real spreadsheet program: LibreOffice, run headless, reads what meibo
// writes, and meibo changes what LibreOffice wrote without losing anything of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interop/libreoffice.h"
#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using test_support::InTempDir;
using test_support::read_file;
using test_support::write_file;
using interop::convert;
using interop::read_with_libreoffice;
using interop::Table;

std::string register_record(const store::record& fields)
{
    return std::to_string(test_support::register_record(fields));
}

}  // namespace

TEST(LibreOffice, ReadsBackWhatWasRegisteredAndUpdated)
{
    InTempDir dir;
    test_support::ensure_data_file();
    const std::string first = register_record({"2026-12-24", "", "山田 太郎", "東京都", "千代田区", "男性", "0312345678"});
    const std::string second = register_record({"", "", "", "", "", "女性", ""});
    const std::string third = register_record({"令和8年", "", "A&B <\"C\">", "未知県", " 空白 ", "その他", "090-0000"});
    ASSERT_TRUE(test_support::update_record(first, {"2026-12-25", "", "山田 花子", "大阪府", "大阪市", "女性", "0612345678"}));

    const Table expected = {
        {"日付", "ID", "氏名", "都道府県", "市町村", "性別", "電話番号"},
        {"2026-12-25", first, "山田 花子", "大阪府", "大阪市", "女性", "0612345678"},
        {"", second, "", "", "", "女性"},
        {"令和8年", third, "A&B <\"C\">", "未知県", " 空白 ", "その他", "090-0000"},
    };
    EXPECT_EQ(read_with_libreoffice(dir.path() / "data.xlsx"), expected);
}

TEST(LibreOffice, ChangesToItsWorkbookKeepEverythingElse)
{
    InTempDir dir;
    write_file("records.csv",
               "日付,ID,氏名,都道府県,市町村,性別,電話番号,備考\n"
               "令和8年1月2日,101,佐藤 一郎,大阪府,大阪市,男性,06-1234-5678,常連\n"
               "令和8年2月3日,205,鈴木 花子,北海道,札幌市,女性,011-000-0000,\n"
               "令和8年3月4日,300,高橋,沖縄県,那覇市,男性,098-000-0000,要連絡\n");
    convert(dir.path() / "records.csv", "xlsx", "CSV:44,34,76,1", dir.path());
    fs::rename("records.xlsx", "data.xlsx");
    const Table made = read_with_libreoffice(dir.path() / "data.xlsx");
    ASSERT_EQ(made.size(), 4u);

    // meibo finds what LibreOffice stored, changes one record and adds another.
    auto found = test_support::find_record("205");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (store::found_record{"令和8年2月3日", "205", "鈴木 花子", "北海道", "札幌市", "女性", "011-000-0000"}));
    ASSERT_TRUE(test_support::update_record("101", {"令和8年5月6日", "", "佐藤 次郎", "京都府", "京都市", "男性", "075-000-0000"}));
    const std::string added = register_record({"令和8年7月8日", "", "新規", "福岡県", "福岡市", "女性", "092-000-0000"});

    Table expected = made;
    expected[1] = {"令和8年5月6日", "101", "佐藤 次郎", "京都府", "京都市", "男性", "075-000-0000", "常連"};
    expected.push_back({"令和8年7月8日", added, "新規", "福岡県", "福岡市", "女性", "092-000-0000"});
    EXPECT_EQ(read_with_libreoffice(dir.path() / "data.xlsx"), expected);
}

// A record registered right below a table or a filtered range is inside that range when
// LibreOffice opens the workbook: its database ranges, in a flat OpenDocument export, end on the
// record's row.
TEST(LibreOffice, SeesTheNewRecordInsideTablesAndFilters)
{
    struct Case {
        const char* workbook;      // in tests/fixtures/made
        const char* range_end;     // the database range's last cell after registering
    };
    const Case cases[] = {
        {"openpyxl_table.xlsx", ".H7\""},
        {"libreoffice_table.xlsx", ".H7\""},
        {"openpyxl_autofilter.xlsx", ".G7\""},
        {"libreoffice_autofilter.xlsx", ".G7\""},
        // Above the totals row, which moves down: the range ends on the totals, one row lower.
        {"placement_table_totals.xlsx", ".G8\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workbook);
        InTempDir dir;
        write_file("data.xlsx", read_file(test_support::fixture(std::string("../made/") + c.workbook)));
        register_record({"2026-12-24", "", "新規", "京都府", "京都市", "女性", "075-000-0000"});

        convert(dir.path() / "data.xlsx", "fods", "", dir.path());
        const std::string flat = read_file(dir.path() / "data.fods");
        const auto range = flat.find("<table:database-range ");
        ASSERT_NE(range, std::string::npos);
        const std::string element = flat.substr(range, flat.find('>', range) - range);
        EXPECT_NE(element.find(c.range_end), std::string::npos) << element;
    }
}

// What a register in a synced folder holds of each PC's journal (custom document properties) is
// still there once LibreOffice has saved the file, beside every other property.
TEST(LibreOffice, KeepsTheJournalMarksThroughASave)
{
    InTempDir dir;
    xlsx::Workbook written = xlsx::Workbook::load_file(test_support::fixture("cal_issue_174.xlsx").string());
    written.set_custom_property("meibo.journal.PC1-0123456789ab", "17");
    written.set_custom_property("meibo.journal.PC2-0123456789ab", "3");
    write_file("in.xlsx", written.to_bytes());
    convert(dir.path() / "in.xlsx", "xlsx:Calc MS Excel 2007 XML", "", dir.path() / "out");
    const xlsx::Workbook saved = xlsx::Workbook::load_file((dir.path() / "out" / "in.xlsx").string());
    EXPECT_EQ(saved.custom_properties("meibo.journal."),
              (std::map<std::string, std::string>{{"meibo.journal.PC1-0123456789ab", "17"},
                                                  {"meibo.journal.PC2-0123456789ab", "3"}}));
}

// Totals and counts of a workbook that LibreOffice saved, with its results, count the record
// registered since when LibreOffice opens it again with its default settings.
TEST(LibreOffice, TotalsCountTheNewRecordOnOpening)
{
    struct Case {
        const char* workbook;  // in tests/fixtures/made
        int sheet;             // 1 for the first
        std::size_t row, column;  // zero-based in the sheet's CSV
        const char* shown;
    };
    const Case cases[] = {
        {"placement_table_totals.xlsx", 1, 7, 1, "6"},  // the totals row, moved down to row 8
        {"placement_table_totals.xlsx", 1, 6, 9, "6"},  // a cell beside the table reading them
        {"placement_table_totals.xlsx", 2, 0, 0, "6"},  // another sheet reading them
        {"placement_totals_everywhere.xlsx", 2, 0, 0, "4"},  // =sheet1!B5, followed to B6
        {"placement_totals_everywhere.xlsx", 2, 2, 0, "5"},  // =COUNTA(Sheet1!B2:B1000)
        {"placement_stock_gap.xlsx", 1, 5, 1, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.workbook) + " sheet " + std::to_string(c.sheet));
        InTempDir dir;
        write_file("made.xlsx", read_file(test_support::fixture(std::string("../made/") + c.workbook)));
        convert(dir.path() / "made.xlsx", "xlsx:Calc MS Excel 2007 XML", "", dir.path() / "saved");
        fs::rename(dir.path() / "saved" / "made.xlsx", "data.xlsx");
        register_record({"2026-12-24", "", "新規", "京都府", "京都市", "女性", "075-000-0000"});

        const fs::path out = dir.path() / "csv";
        convert(dir.path() / "data.xlsx",
                "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false," + std::to_string(c.sheet), "",
                out);
        ASSERT_FALSE(fs::is_empty(out));
        const Table shown = interop::parse_csv(read_file(fs::directory_iterator(out)->path()));
        ASSERT_GT(shown.size(), c.row);
        ASSERT_GT(shown[c.row].size(), c.column);
        EXPECT_EQ(shown[c.row][c.column], c.shown);
    }
}
