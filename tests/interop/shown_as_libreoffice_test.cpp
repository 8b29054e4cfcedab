// What LibreOffice, run headless in the Japanese locale, shows of a cell through its number
// format ("as shown" in its CSV export), beside what meibo's cell_text shows of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "interop/libreoffice.h"
#include "records/sheet_records.h"
#include "save/data_file.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using test_support::InTempDir;
using test_support::write_file;

// A cell to show: a format code ("#41": built-in format 41, left without a code in the
// workbook) and a value as written in the cell: a number, an inline text ('s') or an ISO 8601
// date (t="d", 'd').
struct Shown {
    // A leading # counts as a built-in id only when a digit follows it, so "#41" names format 41,
    // while "#,##0", "#.##" and "# ?/?" stay ordinary format codes.
    const char* code;
    // For numbers and dates this goes into the cell's XML unescaped, so such a value must hold no
    // markup characters; only the text of an 's' case is escaped. It is also half of the key that
    // pairs a case with a Difference, so its spelling counts: "1E+20" and "100000000000000000000"
    // would be two different keys.
    const char* value;
    // Entries with just two initializers take 'n' from here. cases_workbook tests for 's' and 'd'
    // and writes any other kind as a number.
    char kind = 'n';
};

const Shown shown_cases[] = {
    {"0", "1234.5"},
    {"0", "2.5"},
    {"0.00", "1.005"},
    {"0.00", "-3.14159"},
    {"#,##0", "1234567"},
    {"#,##0.00", "1234.5"},
    {"#,##0", "0"},
    {"#,###", "0"},
    {"000-0000-0000", "8012345678"},
    {"00000", "123"},
    {"0.0%", "0.1234"},
    {"0%", "0.5"},
    {"0.00E+00", "12345"},
    {"0.00E+00", "0.000123"},
    {"##0.0E+0", "12345"},
    {"# ?/?", "1.5"},
    {"# ?\?/??", "3.14159"},
    {"?/?", "0.75"},
    {"# ?/8", "2.3"},
    {"#,##0,", "1234567"},
    {"0,,", "123456789"},
    {"0.00;[Red]-0.00", "-5"},
    {"0;(0)", "-5"},
    {"0;-0;\"zero\"", "0"},
    {"[>=100]\"big\";[<0]\"neg\";\"small\"", "150"},
    {"[>=100]\"big\";[<0]\"neg\";\"small\"", "-3"},
    {"[>=100]\"big\";[<0]\"neg\";\"small\"", "5"},
    {"\"¥\"#,##0", "1500"},
    {"[$¥-411]#,##0", "1500"},
    {"#,##0\"円\"", "2500"},
    {"\\#0", "5"},
    {"0_);(0)", "5"},
    {"[Blue]0.0", "2.25"},
    {"#.##", "0.5"},
    {"0.###", "1.5"},
    {"\"ID \"General", "42"},
    {"0.0", "-0.04"},
    {"00.00", "3.14159"},
    {"#,##0.00", "-1234.567"},
    {"yyyy/m/d", "43586"},
    {"yyyy\"年\"m\"月\"d\"日\"", "43586"},
    {"[$-411]ge.m.d", "43589"},
    {"[$-411]ggge\"年\"mm\"月\"dd\"日\"(aaa)", "43590"},
    {"[$-ja-JP]ggge\"年\"m\"月\"d\"日\"", "32000"},
    {"[$-411]gge", "33000"},
    {"[$-411]e\"年\"", "43500"},
    {"[$-411]ee/mm/dd", "45000"},
    {"[$-411]ggg", "20000"},
    {"[$-411]gg", "10000"},
    {"yyyy-mm-dd hh:mm:ss", "43586.5"},
    {"h:mm AM/PM", "0.75"},
    {"h:mm:ss AM/PM", "0.25"},
    {"[$-411]AM/PM h:mm", "0.75"},
    {"[h]:mm:ss", "1.5"},
    {"[h]:mm", "43586.25"},
    {"[mm]:ss", "0.05"},
    {"mm:ss.0", "0.000123"},
    {"dddd, mmmm d, yyyy", "43586"},
    {"ddd mmm yy", "43586"},
    {"aaaa", "43590"},
    {"d-mmm-yy", "43586"},
    {"mmmmm", "43586"},
    {"yy/mm/dd", "36526"},
    {"m/d/yyyy h:mm", "45000.1"},
    {"hh\"時\"mm\"分\"ss\"秒\"", "0.5123"},
    {"m\"月\"d\"日\"", "45292"},
    {"yyyy\"年\"m\"月\"", "45292"},
    {"[$-411]dddd", "43590"},
    {"[$-411]mmm", "43590"},
    {"@", "12.5"},
    {"General", "0.1"},
    {"0;-0;;@", "0"},
    {"yyyy/mm/dd", "61"},
    {"yyyy/m/d", "1"},
    {"[$-411]aaaa", "43590"},
    {"[$-411]yyyy\"年\"m\"月\"d\"日\"(aaa)", "45292"},
    {"# ?/?", "0.5"},
    {"# ?/?", "2"},
    {"#,##0;[Red]\\-#,##0", "-1234"},

    // Scaling commas after the decimal places.
    {"0.0,,", "123456789"},
    {"#,##0.0,\"千\"", "123456789"},
    {"#,##0.0,\"千\"", "1234567"},
    {"0.00,,\"百万\"", "1234567890"},
    {"#,##0,", "999"},
    // Fractions with a denominator written out, of 10 and more.
    {"# ?/10", "1.3"},
    {"# ?\?/100", "1.25"},
    {"?\?/100", "0.5"},
    {"# ?/16", "2.0625"},
    {"?/?", "1.5"},
    {"# ??\?/??\?", "0.333"},
    {"?/999999999", "1000000000000"},
    {"# ?/?", "1E+20"},
    // General: at most 15 significant digits.
    {"General", "0.30000000000000004"},
    {"General", "1.2100000000000002"},
    {"General", "0.0001"},
    {"General", "1E-5"},
    {"General", "1E-10"},
    {"General", "1E+20"},
    {"General", "1E+308"},
    {"General", "1234567890123456789"},
    {"General", "123456789012345"},
    {"General", "0.000123456789012345"},
    {"General", "-1E-300"},
    {"General", "123456789.123456789"},
    {"General", "12345678901.5"},
    {"\"ID \"General", "-5"},
    // Text sections.
    {"@\"様\"", "山田", 's'},
    {"\"【\"@\"】\"", "山田", 's'},
    {"\"TEL:\"@", "0312345678", 's'},
    {"\"TEL:\"@", "123"},
    {"@\"様\"", "5"},
    {";;;@", "123"},
    {"0;-0;0;\"text\"@", "山田", 's'},
    {"0;-0;0;@\"さん\"", "佐藤", 's'},
    {"0.00", "山田", 's'},
    // Japanese numerals.
    {"[DBNum1][$-411]General", "123"},
    {"[DBNum2][$-411]General", "123"},
    {"[DBNum3][$-411]General", "123"},
    {"[DBNum1][$-411]ggge\"年\"m\"月\"d\"日\"", "45000"},
    {"[DBNum1][$-411]General", "12345"},
    {"[DBNum1][$-411]General", "10"},
    {"[DBNum1][$-411]General", "1000"},
    {"[DBNum2][$-411]General", "1234"},
    {"[DBNum1][$-411]yyyy\"年\"m\"月\"d\"日\"", "45000"},
    {"[DBNum3][$-411]yyyy/m/d", "45000"},
    {"[DBNum1][$-411]General", "0"},
    {"[DBNum1][$-411]General", "-25"},
    {"[DBNum1]General", "120034"},
    // Dates written as ISO 8601 text (t="d") through their format.
    {"yyyy/m/d", "2023-03-15", 'd'},
    {"yyyy/m/d h:mm", "2023-03-15T13:45:00", 'd'},
    {"[$-411]ggge\"年\"m\"月\"d\"日\"", "2019-05-01", 'd'},
    {"h:mm", "1899-12-30T13:45:00", 'd'},
    {"[h]:mm", "1899-12-31T06:00:00", 'd'},
    {"General", "2024-04-01", 'd'},
    // A fraction of nothing but its whole number, and of nothing at all.
    {"# ?/?", "0.04"},
    {"# ?/?", "0"},
    // The first year of an era in Japanese numerals.
    {"[DBNum1][$-411]ggge\"年\"m\"月\"d\"日\"", "43586"},
    {"[DBNum2][$-411]ggge\"年\"m\"月\"d\"日\"", "43586"},
    {"[DBNum3][$-411]ggge\"年\"m\"月\"d\"日\"", "43586"},
    // Locale tags that ask for native digits, as LibreOffice writes them.
    {"[$-1B030411]ggge\"年\"m\"月\"d\"日\"", "45000"},
    {"[$-1D000411]0", "123"},
    {"[$-1E020411]0", "123"},
    // The system's long date and time.
    {"[$-F800]dddd, mmmm dd, yyyy", "45000"},
    {"[$-x-sysdate]dddd, mmmm dd, yyyy", "45000"},
    {"[$-x-systime]h:mm:ss AM/PM", "0.75"},
    {"[$-F400]h:mm:ss AM/PM", "0.75"},
    // Built-in formats without a code in the workbook.
    {"#41", "1234"},
    {"#42", "1234"},
    {"#43", "1234.5"},
    {"#44", "-1234.5"},
    {"#41", "0"},
    {"#42", "0"},
    {"#43", "-0.5"},
    // AM/PM, eras and the first day.
    {"h:mm a/p", "0.75"},
    {"h:mm A/P", "0.25"},
    {"[$-ja-JP-x-gannen]ggge\"年\"m\"月\"d\"日\"", "43600"},
    {"[$-ja-JP-x-gannen]ggge\"年\"", "44000"},
    {"yyyy/m/d", "0"},
    {"[$-411]ggge\"年\"m\"月\"d\"日\"", "32515"},
    {"[$-411]gge\"年\"", "43585"},
    {"yyyy/m/d aaa", "45000"},
    {"m/d(aaa)", "45000"},
    {"[h]\"時間\"mm\"分\"", "1.25"},
    {"h:mm:ss.00", "0.5000001"},
    {"mm:ss", "0.000694444444444444"},
    // Numbers a format cannot hold.
    {"0.00E+00", "5E-324"},
    {"0", "1E+308"},
    {"yyyy/m/d", "3000000"},
    {"yyyy/m/d", "-1"},
    {"0.0E+0", "1E+300"},
    {"#,##0", "1E+16"},
    // More of what registers hold.
    {"0.0%", "0.00125"},
    {"[<1000]0\"円\";[<1000000]0.0,\"千円\";0.0,,\"百万円\"", "123456"},
    {"00000", "-123"},
    {"\"No.\"000", "7"},
    {"#,##0.00", "0.005"},
    {"0.000", "2.0005"},
};

// Where LibreOffice shows a cell otherwise than the spreadsheet program most users have, and
// meibo keeps to the latter.
struct Difference {
    // Must repeat the code of a case in shown_cases character for character, since the test pairs
    // entries by comparing the strings.
    const char* code;
    // Compared as text, not as a number, and together with the code: yyyy/m/d is listed for
    // several serials, each with a text of its own.
    const char* value;
    // The whole text, compared exactly. The space at the end of "-0.50 " is part of it: the
    // accounting format leaves room there for a closing bracket.
    const char* libreoffice;  // what LibreOffice shows
    // Written for the reader of the table. "as above" leans on the entry before it, so entries
    // that share a reason have to stay together and in order when the table is changed.
    const char* why;
};
// An entry turns the expectation for its case round: meibo must then differ from LibreOffice,
// where an unlisted case must agree with it. Each pair of code and value should stand here once.
const Difference differences[] = {
    // The 1900 date system and the clock.
    {"yyyy/m/d", "1", "1899/12/31",
     "LibreOffice counts the 1900 date system from 1899-12-30 and so shows serials before 61 a day "
     "early; Excel, and meibo, count its 29 February 1900 and show serial 1 as 1900-01-01"},
    {"yyyy/m/d", "0", "1899/12/30",
     "serial 0, before the first day: Excel shows it as 1900/1/0, and so does meibo; LibreOffice "
     "counts from 1899-12-30"},
    {"hh\"時\"mm\"分\"ss\"秒\"", "0.5123", "12時17分42秒",
     "12:17:42.72: LibreOffice cuts the fraction of a second off, Excel rounds it to the nearest "
     "second (12:17:43), as meibo does"},
    {"yyyy/m/d", "3000000", "10113/9/19",
     "past 9999-12-31 Excel shows no date (it fills the cell with #); meibo shows the number as "
     "General, LibreOffice a date of the 102nd century"},
    {"yyyy/m/d", "-1", "1899/12/29",
     "Excel shows no date before its first day (it fills the cell with #); meibo shows the number "
     "as General, LibreOffice counts back past 1900"},
    // Names of the 12-hour clock, months and weekdays.
    {"h:mm A/P", "0.25", "6:00 a",
     "LibreOffice writes A/P in lower case; Excel writes the letter in the case the code uses "
     "(A/P: A or P, a/p: a or p), as meibo does"},
    {"h:mm AM/PM", "0.75", "6:00 午後",
     "LibreOffice in a Japanese locale names AM and PM 午前 and 午後 even without a locale tag; "
     "Excel shows AM and PM unless the code asks for Japanese ([$-411]), as its built-in format 18 "
     "(\"1:45 PM\") does, and so does meibo"},
    {"h:mm:ss AM/PM", "0.25", "6:00:00 午前", "as above"},
    {"dddd, mmmm d, yyyy", "43586", "水曜日, 五月 1, 2019",
     "LibreOffice in a Japanese locale names months and weekdays in Japanese for mmm and ddd; "
     "Excel names them in English unless the code asks for Japanese ([$-411]), while aaa and aaaa "
     "are the Japanese weekdays; meibo does as Excel"},
    {"ddd mmm yy", "43586", "水 5月 19", "as above"},
    {"d-mmm-yy", "43586", "1-5月-19", "as above"},
    {"mmmmm", "43586", "五", "as above: the month's first letter, M"},
    // Codes this LibreOffice does not read.
    {"[$-ja-JP]ggge\"年\"m\"月\"d\"日\"", "32000", "32000",
     "a BCP 47 locale tag ([$-ja-JP], written by newer spreadsheet programs) is not read by this "
     "LibreOffice, which shows the bare number; meibo reads it as [$-411]"},
    {"[$-ja-JP-x-gannen]ggge\"年\"m\"月\"d\"日\"", "43600", "43600",
     "the tag for the first year of an era as 元年, which Excel writes, is not read by this "
     "LibreOffice; meibo shows 令和元年 as Excel does"},
    {"[$-ja-JP-x-gannen]ggge\"年\"", "44000", "44000", "as above"},
    {"[DBNum3][$-411]ggge\"年\"m\"月\"d\"日\"", "43586", "令和１年５月１日",
     "under [DBNum3] LibreOffice writes the first year of an era in full-width digits; Excel "
     "writes 元 under each of [DBNum1] to [DBNum3], and so does meibo"},
    {"[$-x-sysdate]dddd, mmmm dd, yyyy", "45000", "45000",
     "the system's long date as newer Excel writes it ([$-x-sysdate]) is not read by this "
     "LibreOffice; meibo shows it as [$-F800]"},
    {"[$-x-systime]h:mm:ss AM/PM", "0.75", "0.75",
     "the system's long time as newer Excel writes it ([$-x-systime]) is not read by this "
     "LibreOffice; meibo shows it as [$-F400]"},
    {"[$-F800]dddd, mmmm dd, yyyy", "45000", "2023年03月15日（水曜日）",
     "the system's long date is LibreOffice's own for Japanese; Excel takes Windows' Japanese long "
     "date, yyyy年M月d日, as meibo does"},
    // Japanese numerals.
    {"[DBNum1][$-411]General", "1000", "一千",
     "LibreOffice writes one thousand 一千; Excel writes 千, as for 十 and 百 (NUMBERSTRING(3210,1) "
     "is 三千二百十), and so does meibo"},
    {"[DBNum2][$-411]General", "123", "百弐拾参",
     "Excel's formal numerals write the one before every unit, 壱百弐拾参 (NUMBERSTRING(123,2)), so "
     "that nothing can be put before it; LibreOffice leaves it out before 百 and 拾"},
    // Built-in accounting formats.
    {"#44", "-1234.5", "-¥1,234.50 ",
     "LibreOffice shows built-in formats 43 and 44 through its own locale's accounting formats, "
     "the minus sign first; meibo shows the Japanese built-in code, _ \"¥\"* \\-#,##0.00_ , with "
     "no room for the fill, as LibreOffice itself shows 41 and 42"},
    {"#43", "-0.5", "-0.50 ", "as above"},
    // Numbers a format cannot hold.
    {"?/999999999", "1000000000000", "#FMT",
     "a fraction whose numerator would need more digits than a number holds: LibreOffice shows "
     "its error mark #FMT, meibo the number as General"},
    {"# ?/?", "1E+20", "#FMT", "as above"},
    {"General", "1E+20", "1E+020",
     "LibreOffice writes General's exponent with three digits; Excel with two (1E+20), as meibo"},
    {"General", "1234567890123456789", "1.23456789012346E+018", "as above"},
};

// Makes text fit for an XML attribute in double quotes as well as for element content;
// cases_workbook uses it for both. An apostrophe can stay as it is, because the attributes written
// here are delimited by double quotes.
std::string escaped(const std::string& text)
{
    std::string out;
    // One pass over the input, appending to a separate string, so the & of an entity just written
    // is not escaped again: [>=100]"big" becomes [&gt;=100]&quot;big&quot;. Going byte by byte
    // does not harm Japanese text, as the bytes of a multi-byte UTF-8 character are all above the
    // ASCII range and so match none of the four characters.
    for (char c : text) {
        if (c == '"')
            out += "&quot;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// A workbook with each case in column A of a row of its own, styled with its format.
std::string cases_workbook()
{
    // The style list starts with a General entry at index 0, the style of cells that name none. It
    // also shifts the cases by one, so that the style for row n sits at index n.
    std::string num_fmts, xfs = "<xf numFmtId=\"0\"/>", rows;
    // Raised before use, so the first case gets 1: worksheet rows count from 1.
    std::uint32_t row = 0;
    for (const Shown& c : shown_cases) {
        ++row;
        const std::string code = c.code;
        // Ids below 164 are left to built-in formats, so the workbook's own start there: row 1
        // gets 164, row 2 gets 165. An id is used up for built-in cases too; the gaps do no harm,
        // since ids need only be unique.
        std::string id = std::to_string(163 + row);
        // For "#41" the id becomes "41" and no numFmt element is written, which leaves each reader
        // to supply its own code for that built-in format. Declaring a code here would test that
        // code instead.
        if (code.size() > 1 && code[0] == '#' && code[1] >= '0' && code[1] <= '9')
            id = code.substr(1);
        else
            num_fmts += "<numFmt numFmtId=\"" + id + "\" formatCode=\"" + escaped(code) + "\"/>";
        // Exactly one entry is added per case, built-in or not and even when a code repeats;
        // skipping one would give all later rows the wrong format.
        xfs += "<xf numFmtId=\"" + id + "\" applyNumberFormat=\"1\"/>";
        const std::string cell = "A" + std::to_string(row);
        // The s attribute is an index into cellXfs, not a number format id. Row 3 has s="3", whose
        // xf in turn names format 166.
        const std::string style = " s=\"" + std::to_string(row) + "\"";
        std::string markup;
        // Inline text keeps the string in the sheet itself, with no shared string table to build.
        // The type matters to the result: "0312345678" as text keeps its leading zero and goes
        // through the format's text section, which as a number it would not.
        if (c.kind == 's')
            markup = "<c r=\"" + cell + "\"" + style + " t=\"inlineStr\"><is><t>" + escaped(c.value) + "</t></is></c>";
        else if (c.kind == 'd')
            markup = "<c r=\"" + cell + "\"" + style + " t=\"d\"><v>" + c.value + "</v></c>";
        else
            markup = "<c r=\"" + cell + "\"" + style + "><v>" + c.value + "</v></c>";
        rows += "<row r=\"" + std::to_string(row) + "\">" + markup + "</row>";
    }
    // The order of the sections, from numFmts to cellXfs, is the one the schema of styles.xml
    // prescribes. The single font, fill, border and cellStyleXfs entry are what each xf falls back
    // on at index 0, as the xfs written above name only a number format.
    const std::string styles =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        "<numFmts>" + num_fmts + "</numFmts>"
        R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
        R"(<fills count="1"><fill><patternFill patternType="none"/></fill></fills>)"
        R"(<borders count="1"><border/></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0"/></cellStyleXfs>)"
        "<cellXfs>" + xfs + "</cellXfs></styleSheet>";
    // The style indexes in the rows mean something only together with this styles part, so both
    // are built in the same loop and go into the same workbook.
    return test_support::workbook_with_sheet(test_support::sheet(rows), {{"xl/styles.xml", styles}});
}

}  // namespace

// meibo's cell_text must read as LibreOffice shows each case, but for the differences listed
// with their reasons; a listed difference that LibreOffice no longer shows fails too.
TEST(LibreOffice, ShowsCellsAsTheirFormatsShowThem)
{
    // The workbook is written under its bare name and read back through dir.path(), so the
    // temporary directory has to be set up before the write and outlive both reads.
    InTempDir dir;
    write_file("formats.xlsx", cases_workbook());
    // Both programs read the same file, so a difference in the texts comes from how they read or
    // format a cell and not from their input.
    const interop::Table libreoffice = interop::shown_in_japanese(dir.path() / "formats.xlsx");
    // The results are paired by row number alone, so a missing or extra row would set every later
    // case against the wrong text. An ASSERT ends the test here, before the loop below indexes
    // into the table.
    ASSERT_EQ(libreoffice.size(), std::size(shown_cases));

    std::vector<std::string> meibo;
    const xlsx::Workbook workbook = xlsx::Workbook::load_file((dir.path() / "formats.xlsx").string());
    // Adds one text for every row it is handed. A row without a cell in column A (column 1) still
    // adds "None", which keeps the rows after it in step with shown_cases.
    workbook.active_sheet().scan([&](const xlsx::Row& r) {
        const xlsx::Cell* cell = r.find(1);
        meibo.push_back(cell ? store::cell_text(*cell) : "None");
        return true;
    });
    // The loop below runs to meibo.size() and uses the same index for shown_cases and libreoffice,
    // so all three must be equally long.
    ASSERT_EQ(meibo.size(), std::size(shown_cases));

    // A case raises at most one of the two: equal counts only unlisted cases that agree. When
    // everything passes, the two add up to the number of cases.
    std::size_t equal = 0, listed = 0;
    for (std::size_t i = 0; i < meibo.size(); ++i) {
        const Shown& c = shown_cases[i];
        // A format can show nothing, as #,### does for 0. The CSV reader leaves out trailing empty
        // fields, so such a row has no first field to read and stands for an empty text.
        const std::string lo = libreoffice[i].empty() ? "" : libreoffice[i][0];
        // Row i + 1 is also the row in formats.xlsx, so a failure can be looked up in the workbook
        // directly.
        SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + c.code + " of " + c.value);
        const Difference* difference = nullptr;
        for (const Difference& d : differences) {
            // Both sides are C strings; making one a std::string compares their characters, where
            // == on two pointers would compare addresses. The kind takes no part in the match, so
            // a number and a text case with the same code and value would share an entry.
            if (std::string(d.code) == c.code && std::string(d.value) == c.value)
                difference = &d;
        }
        // Two separate expectations, so that a failure tells which side moved. For yyyy/m/d of 1,
        // LibreOffice must still show 1899/12/31 and meibo must show something else; if either
        // fails, the entry no longer describes a difference. EXPECT rather than ASSERT lets one
        // run report every case that fails.
        if (difference) {
            ++listed;
            EXPECT_EQ(lo, difference->libreoffice) << "LibreOffice no longer shows the listed text";
            EXPECT_NE(meibo[i], lo) << "meibo now shows what LibreOffice shows";
        } else {
            // The comparison adds 1 or 0, and is counted apart from the expectation, so the
            // summary is right even when some cases fail.
            equal += meibo[i] == lo;
            EXPECT_EQ(meibo[i], lo);
        }
    }
    // Printed after failed expectations too, but not when one of the ASSERTs above has ended the
    // test.
    std::printf("formats: %zu cases, %zu shown alike, %zu listed differences\n", meibo.size(), equal, listed);
}
