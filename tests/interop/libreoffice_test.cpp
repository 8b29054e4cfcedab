// Round trips through a real spreadsheet program: LibreOffice, run headless, reads what meibo
// writes, and meibo changes what LibreOffice wrote without losing anything of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/record_store.h"
#include "store/sheet_records.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::InTempDir;
using test_support::read_file;
using test_support::write_file;
using Table = std::vector<std::vector<std::string>>;

// CSV as LibreOffice writes it with the options below: comma-separated, text in double quotes.
Table parse_csv(const std::string& text)
{
    Table rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n') {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    // Trailing empty fields depend on the widest row; they carry nothing.
    for (auto& r : rows) {
        while (!r.empty() && r.back().empty())
            r.pop_back();
    }
    return rows;
}

// Runs LibreOffice headless on `input`, converting it with `filter` into `out_dir`.
void convert(const fs::path& input, const std::string& filter, const std::string& in_filter, const fs::path& out_dir)
{
    const fs::path profile = fs::current_path() / "lo-profile";
    std::string command = "soffice -env:UserInstallation=file://" + profile.string() +
                          " --headless --norestore --nolockcheck" +
                          (in_filter.empty() ? "" : " --infilter='" + in_filter + "'") + " --convert-to '" + filter +
                          "' --outdir '" + out_dir.string() + "' '" + input.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The active sheet of `workbook` as LibreOffice reads it.
Table read_with_libreoffice(const fs::path& workbook)
{
    const fs::path out = fs::current_path() / "csv";
    fs::create_directories(out);
    convert(workbook, "csv:Text - txt - csv (StarCalc):44,34,76,1", "", out);
    const fs::path csv = out / (workbook.stem().string() + ".csv");
    if (!fs::exists(csv)) {
        ADD_FAILURE() << "LibreOffice wrote no " << csv;
        return {};
    }
    Table table = parse_csv(read_file(csv));
    fs::remove(csv);
    return table;
}

std::string register_record(const store::record& fields)
{
    return std::to_string(store::register_record(fields));
}

}  // namespace

TEST(LibreOffice, ReadsBackWhatWasRegisteredAndUpdated)
{
    InTempDir dir;
    store::ensure_data_file();
    const std::string first = register_record({"2026-12-24", "", "山田 太郎", "東京都", "千代田区", "男性", "0312345678"});
    const std::string second = register_record({"", "", "", "", "", "女性", ""});
    const std::string third = register_record({"令和8年", "", "A&B <\"C\">", "未知県", " 空白 ", "その他", "090-0000"});
    ASSERT_TRUE(store::update_record(first, {"2026-12-25", "", "山田 花子", "大阪府", "大阪市", "女性", "0612345678"}));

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
    auto found = store::find_record("205");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (store::found_record{"令和8年2月3日", "205", "鈴木 花子", "北海道", "札幌市", "女性", "011-000-0000"}));
    ASSERT_TRUE(store::update_record("101", {"令和8年5月6日", "", "佐藤 次郎", "京都府", "京都市", "男性", "075-000-0000"}));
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

namespace {

// A number format and a value to show through it.
struct Shown {
    const char* code;
    double value;
};

// The pairs compared with LibreOffice, one a row in column A.
const Shown shown_pairs[] = {
    {"0", 1234.5},
    {"0", 2.5},
    {"0.00", 1.005},
    {"0.00", -3.14159},
    {"#,##0", 1234567},
    {"#,##0.00", 1234.5},
    {"#,##0", 0},
    {"#,###", 0},
    {"000-0000-0000", 8012345678},
    {"00000", 123},
    {"0.0%", 0.1234},
    {"0%", 0.5},
    {"0.00E+00", 12345},
    {"0.00E+00", 0.000123},
    {"##0.0E+0", 12345},
    {"# ?/?", 1.5},
    {"# ?\?/??", 3.14159},
    {"?/?", 0.75},
    {"# ?/8", 2.3},
    {"#,##0,", 1234567},
    {"0,,", 123456789},
    {"0.00;[Red]-0.00", -5},
    {"0;(0)", -5},
    {"0;-0;\"zero\"", 0},
    {"[>=100]\"big\";[<0]\"neg\";\"small\"", 150},
    {"[>=100]\"big\";[<0]\"neg\";\"small\"", -3},
    {"[>=100]\"big\";[<0]\"neg\";\"small\"", 5},
    {"\"¥\"#,##0", 1500},
    {"[$¥-411]#,##0", 1500},
    {"#,##0\"円\"", 2500},
    {"\\#0", 5},
    {"0_);(0)", 5},
    {"[Blue]0.0", 2.25},
    {"#.##", 0.5},
    {"0.###", 1.5},
    {"\"ID \"General", 42},
    {"0.0", -0.04},
    {"00.00", 3.14159},
    {"#,##0.00", -1234.567},
    {"yyyy/m/d", 43586},
    {"yyyy\"年\"m\"月\"d\"日\"", 43586},
    {"[$-411]ge.m.d", 43589},
    {"[$-411]ggge\"年\"mm\"月\"dd\"日\"(aaa)", 43590},
    {"[$-ja-JP]ggge\"年\"m\"月\"d\"日\"", 32000},
    {"[$-411]gge", 33000},
    {"[$-411]e\"年\"", 43500},
    {"[$-411]ee/mm/dd", 45000},
    {"[$-411]ggg", 20000},
    {"[$-411]gg", 10000},
    {"yyyy-mm-dd hh:mm:ss", 43586.5},
    {"h:mm AM/PM", 0.75},
    {"h:mm:ss AM/PM", 0.25},
    {"[$-411]AM/PM h:mm", 0.75},
    {"[h]:mm:ss", 1.5},
    {"[h]:mm", 43586.25},
    {"[mm]:ss", 0.05},
    {"mm:ss.0", 0.000123},
    {"dddd, mmmm d, yyyy", 43586},
    {"ddd mmm yy", 43586},
    {"aaaa", 43590},
    {"d-mmm-yy", 43586},
    {"mmmmm", 43586},
    {"yy/mm/dd", 36526},
    {"m/d/yyyy h:mm", 45000.1},
    {"hh\"時\"mm\"分\"ss\"秒\"", 0.5123},
    {"m\"月\"d\"日\"", 45292},
    {"yyyy\"年\"m\"月\"", 45292},
    {"[$-411]dddd", 43590},
    {"[$-411]mmm", 43590},
    {"@", 12.5},
    {"General", 0.1},
    {"0;-0;;@", 0},
    {"yyyy/mm/dd", 61},
    {"yyyy/m/d", 1},
    {"[$-411]aaaa", 43590},
    {"[$-411]yyyy\"年\"m\"月\"d\"日\"(aaa)", 45292},
    {"# ?/?", 0.5},
    {"# ?/?", 2},
    {"#,##0;[Red]\\-#,##0", -1234},
};

// Where LibreOffice shows a pair otherwise, and why meibo keeps its own text.
struct Difference {
    std::size_t row;          // 1-based, as in shown_pairs
    const char* libreoffice;  // what LibreOffice shows
    const char* why;
};
const Difference differences[] = {
    {44, "32000",
     "a BCP 47 locale tag ([$-ja-JP], written by newer spreadsheet programs) is not read by this "
     "LibreOffice, which shows the bare number; meibo reads it as [$-411]"},
    {60, "Sunday",
     "LibreOffice runs here in the en-US locale, where \"aaaa\" is read as \"dddd\"; in a Japanese "
     "locale, and in meibo, it is the Japanese weekday 日曜日"},
    {65, "12時17分42秒",
     "12:17:42.72: LibreOffice cuts the fraction of a second off, Excel rounds it to the nearest "
     "second (12:17:43), as meibo does"},
    {74, "1899/12/31",
     "LibreOffice counts the 1900 date system from 1899-12-30 and so shows serials before 61 a day "
     "early; Excel, and meibo, count its 29 February 1900 and show serial 1 as 1900-01-01"},
};

}  // namespace

// LibreOffice, run headless, writes each number as it shows it ("as shown" in its CSV export);
// meibo's cell_text must read the same, but for the differences listed with their reasons.
TEST(LibreOffice, ShowsNumbersAsTheirFormatsShowThem)
{
    InTempDir dir;
    std::string num_fmts, xfs = "<xf numFmtId=\"0\"/>", rows;
    std::uint32_t row = 0;
    for (const Shown& pair : shown_pairs) {
        ++row;
        std::string escaped;
        for (char c : std::string(pair.code)) {
            if (c == '"')
                escaped += "&quot;";
            else if (c == '&')
                escaped += "&amp;";
            else if (c == '<')
                escaped += "&lt;";
            else if (c == '>')
                escaped += "&gt;";
            else
                escaped += c;
        }
        num_fmts += "<numFmt numFmtId=\"" + std::to_string(163 + row) + "\" formatCode=\"" + escaped + "\"/>";
        xfs += "<xf numFmtId=\"" + std::to_string(163 + row) + "\" applyNumberFormat=\"1\"/>";
        char value[64];
        std::snprintf(value, sizeof value, "%.17g", pair.value);
        rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" s=\"" +
                std::to_string(row) + "\"><v>" + value + "</v></c></row>";
    }
    const std::string styles =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        "<numFmts>" + num_fmts + "</numFmts>"
        R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
        R"(<fills count="1"><fill><patternFill patternType="none"/></fill></fills>)"
        R"(<borders count="1"><border/></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>)"
        "<cellXfs>" + xfs + "</cellXfs></styleSheet>";
    write_file("formats.xlsx", test_support::workbook_with_sheet(test_support::sheet(rows), {{"xl/styles.xml", styles}}));

    const fs::path out = dir.path() / "csv";
    fs::create_directories(out);
    // Tokens: comma, double quote, UTF-8, from line 1, -, -, -, -, cell contents as shown.
    convert(dir.path() / "formats.xlsx", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", "", out);
    const Table libreoffice = parse_csv(read_file(out / "formats.csv"));
    ASSERT_EQ(libreoffice.size(), std::size(shown_pairs));

    std::vector<std::string> meibo;
    const xlsx::Workbook workbook = xlsx::Workbook::load_file((dir.path() / "formats.xlsx").string());
    workbook.active_sheet().scan([&](const xlsx::Row& r) {
        const xlsx::Cell* cell = r.find(1);
        meibo.push_back(cell ? store::cell_text(*cell) : "None");
        return true;
    });
    ASSERT_EQ(meibo.size(), std::size(shown_pairs));

    std::size_t equal = 0, listed = 0;
    for (std::size_t i = 0; i < meibo.size(); ++i) {
        const std::string lo = libreoffice[i].empty() ? "" : libreoffice[i][0];
        SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + shown_pairs[i].code);
        const Difference* difference = nullptr;
        for (const Difference& d : differences) {
            if (d.row == i + 1)
                difference = &d;
        }
        if (difference) {
            ++listed;
            EXPECT_EQ(lo, difference->libreoffice) << "LibreOffice no longer shows the listed text";
            EXPECT_NE(meibo[i], lo);
        } else {
            equal += meibo[i] == lo;
            EXPECT_EQ(meibo[i], lo);
        }
    }
    std::printf("formats: %zu equal, %zu listed differences, %zu pairs\n", equal, listed, meibo.size());
}
