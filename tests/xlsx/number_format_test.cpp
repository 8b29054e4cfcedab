/*
 * Pins down how a cell's number or date becomes the text a spreadsheet shows. The first tests sort
 * built-in format ids and format codes into plain, date, time or date_time; format_serial then
 * takes such a kind and writes the value in one fixed layout. The later tests go through
 * NumberFormat, which parses a code and renders numbers or texts with it, mostly by way of two
 * small helpers. Most tests walk a table of cases.
 */
#include "xlsx/number_format.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using xlsx::NumberKind;

namespace {

constexpr NumberKind plain = NumberKind::plain;
constexpr NumberKind date = NumberKind::date;
// A constant called time could be ambiguous with the C library function of that name, so this one
// needs a longer name.
constexpr NumberKind time_kind = NumberKind::time;
constexpr NumberKind date_time = NumberKind::date_time;

// Tests compare these words with EXPECT_STREQ to get readable failures, so each kind needs its own
// text; two kinds sharing one would compare equal.
const char* name_of(NumberKind kind)
{
    switch (kind) {
    case NumberKind::plain: return "plain";
    case NumberKind::date: return "date";
    case NumberKind::time: return "time";
    case NumberKind::date_time: return "date_time";
    }
    return "?";
}

}  // namespace

TEST(NumberFormat, BuiltinIdsAtTheEdgesOfEachRange)
{
    struct Case {
        unsigned id;
        NumberKind kind;
    };
    // Ids sit on both sides of each change of kind, so a boundary that slips by one fails. Times
    // interrupt the dates: 31 is a date, 32 and 33 are times and 34 is a date again, so one range
    // check from 27 to 36 would be wrong.
    const Case cases[] = {
        {0, plain},   {13, plain},     {14, date},  {17, date},      {18, time_kind}, {21, time_kind},
        {22, date_time}, {23, plain},  {26, plain}, {27, date},      {31, date},      {32, time_kind},
        {33, time_kind}, {34, date},   {36, date},  {37, plain},     {44, plain},     {45, time_kind},
        {47, time_kind}, {48, plain},  {49, plain}, {50, date},      {54, date},      {55, date},
        {56, date},   {57, date},      {58, date},  {59, plain},     {163, plain},    {164, plain},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(name_of(xlsx::classify_builtin_format(c.id)), name_of(c.kind)) << "id " << c.id;
}

TEST(NumberFormat, FormatCodes)
{
    struct Case {
        const char* code;
        NumberKind kind;
    };
    // The letter m has two meanings. In "m/d/yy h:mm" the first is a month and the second, after
    // h, is minutes, which makes date_time; in "mm:ss" the s that follows makes it minutes, so no
    // date part remains. Colours, conditions and locales in brackets do not count, but a bracketed
    // h, m or s is elapsed time.
    const Case cases[] = {
        {"General", plain},
        {"general", plain},
        {"0.00", plain},
        {"@", plain},
        {"#,##0", plain},
        {"0.00E+00", plain},
        {"##0.0e-0", plain},
        {"#,##0 \"yen\"", plain},
        {"0.00_);[Red]\\(0.00\\)", plain},
        {"#,##0_s", plain},           // the padding character after '_' is not seconds
        {"* #,##0 \\d\\a\\y\\s", plain},  // escaped letters are literal
        {"[Red][<=100]0.00", plain},
        {"0;\"yyyy\";@", plain},        // only the first section counts
        {"\"hh:mm\";yyyy", plain},
        {"yyyy-mm-dd", date},
        {"YYYY/M/D", date},
        {"d-mmm-yy", date},
        {"mmm-yy", date},
        {"mmmm", date},
        {"dddd", date},
        {"[$-411]ggge\"年\"m\"月\"d\"日\"", date},
        {"m\"月\"d\"日\"", date},
        {"yyyy\"年\"m\"月\"", date},
        {"[$-F800]dddd, mmmm dd, yyyy", date},
        {"h:mm", time_kind},
        {"hh:mm:ss", time_kind},
        {"mm:ss", time_kind},           // m before s is minutes
        {"mm:ss.0", time_kind},
        {"h:mm AM/PM", time_kind},      // the m of AM/PM is not a month
        {"h:mm:ss a/p", time_kind},
        {"[h]:mm:ss", time_kind},
        {"[h]:mm", time_kind},          // m after an elapsed hour is minutes
        {"[mm]:ss", time_kind},
        {"[ss]", time_kind},
        {"h\"時\"mm\"分\"", time_kind},
        {"h\"時\"mm\"分\"ss\"秒\"", time_kind},
        {"yyyy-mm-dd hh:mm:ss", date_time},
        {"m/d/yy h:mm", date_time},
        {"yyyy-mm-dd;@", date},
        {"[$-409]m/d/yy h:mm AM/PM;@", date_time},
        {"d/m/yyyy\\ h:mm", date_time},
        {"", plain},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(name_of(xlsx::classify_format_code(c.code)), name_of(c.kind)) << "code " << c.code;
}

// An empty optional means that the serial has no text in that kind, being negative, not finite or
// too large.
TEST(NumberFormat, SerialsInBothDateSystems)
{
    struct Case {
        double serial;
        NumberKind kind;
        bool date1904;
        std::optional<std::string> text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values are rounded to whole seconds before the date is taken. 0.00001 of a day is 0.864 s
    // and shows as 00:00:01; 43831.99999999 is under a millisecond short of midnight and moves to
    // the next day. The same rounding pushes 2958465.99999999 past the last day, so it has no
    // text. The two date systems lie 1462 days apart: 2958465 and 2957003 are both 9999-12-31.
    const Case cases[] = {
        {0, date, false, "1899-12-31"},
        {1, date, false, "1900-01-01"},
        {59, date, false, "1900-02-28"},
        {60, date, false, "1900-02-29"},
        {60.75, date_time, false, "1900-02-29 18:00:00"},
        {61, date, false, "1900-03-01"},
        {46015, date, false, "2025-12-24"},
        {46015.9, date, false, "2025-12-24"},  // the time of day does not change the date
        {43831 + 0.5242592592592593, date_time, false, "2020-01-01 12:34:56"},
        {43831.99999999, date, false, "2020-01-02"},  // rounds to the next midnight first
        {2958465, date, false, "9999-12-31"},
        {2958465.5, date_time, false, "9999-12-31 12:00:00"},
        {2958465.99999999, date_time, false, std::nullopt},
        {2958466, date, false, std::nullopt},
        {0, date, true, "1904-01-01"},
        {1, date, true, "1904-01-02"},
        {60, date, true, "1904-03-01"},  // no phantom leap day in the 1904 system
        {0.25, date_time, true, "1904-01-01 06:00:00"},
        {2957003, date, true, "9999-12-31"},
        {2957004, date, true, std::nullopt},
        {0, time_kind, false, "00:00:00"},
        {0.5, time_kind, false, "12:00:00"},
        {0.00001, time_kind, false, "00:00:01"},
        {0.99999999, time_kind, false, "24:00:00"},
        {1.5, time_kind, false, "36:00:00"},
        {1.5, time_kind, true, "36:00:00"},
        {-1, date, false, std::nullopt},
        {-0.5, time_kind, false, std::nullopt},
        {nan, date, false, std::nullopt},
        {inf, date_time, false, std::nullopt},
        {1e300, time_kind, false, std::nullopt},
        {1.5, plain, false, "1.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xlsx::format_serial(c.serial, c.kind, c.date1904), c.text)
            << "serial " << c.serial << " as " << name_of(c.kind) << (c.date1904 ? " (1904)" : " (1900)");
    }
}

TEST(NumberFormat, Numbers)
{
    struct Case {
        double value;
        const char* text;
    };
    // The literal 9007199254740993.0 is 2 to the 53rd plus 1, which a double cannot hold, so it
    // already ends in 2 before the call.
    const Case cases[] = {
        {101, "101"},
        {-5, "-5"},
        {0, "0"},
        {-0.0, "0"},
        {1.2e20, "120000000000000000000"},
        {9007199254740993.0, "9007199254740992"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-100, "1e-100"},
        {std::numeric_limits<double>::quiet_NaN(), "#NUM!"},
        {std::numeric_limits<double>::infinity(), "#NUM!"},
        {-std::numeric_limits<double>::infinity(), "#NUM!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::format_number(c.value), c.text) << "value " << c.value;
    // Large values are written out in full, without an exponent, while 1e-100 keeps its own.
    EXPECT_EQ(xlsx::format_number(1e308).size(), 309u);
}

TEST(NumberFormat, IsoDates)
{
    struct Case {
        const char* iso;
        const char* text;
    };
    // Fractions of a second are cut, not rounded: 13:45:00.5 gives 13:45:00. A midnight time
    // leaves the date alone. Text that cannot be read, such as 30 February or hour 25, comes back
    // unchanged, and so does a time with an offset like +09:00, though a final Z is accepted and
    // dropped.
    const Case cases[] = {
        {"2026-12-24", "2026-12-24"},
        {"2026-12-24T13:45:00", "2026-12-24 13:45:00"},
        {"2026-12-24T13:45:00Z", "2026-12-24 13:45:00"},
        {"2026-12-24T13:45:00.250", "2026-12-24 13:45:00"},
        {"2026-12-24T13:45:00.250Z", "2026-12-24 13:45:00"},
        {"2026-12-24T13:45", "2026-12-24 13:45:00"},
        {"2026-12-24T00:00:00", "2026-12-24"},
        {"2026-12-24T00:00:00Z", "2026-12-24"},
        {"13:45:00", "13:45:00"},
        {"13:45:00.5", "13:45:00"},
        {"2026-12-24T13:45:00+09:00", "2026-12-24T13:45:00+09:00"},
        {"2026-02-30", "2026-02-30"},
        {"2026-12-24T25:00:00", "2026-12-24T25:00:00"},
        {"2026-12-24T13:45:00.", "2026-12-24T13:45:00."},
        {"2026-12-24T", "2026-12-24T"},
        {"24/12/2026", "24/12/2026"},
        {"Tanaka", "Tanaka"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::format_iso_date(c.iso), c.text) << "iso " << c.iso;
}

namespace {

// The replacement text keeps a missing result apart from an empty one: ";;;@" shows 5 as "", while
// "[h]:mm" cannot show -1 and gives "(nothing)".
std::string shown(const char* code, double value, bool date1904 = false)
{
    return xlsx::NumberFormat::parse(code).render(value, date1904).value_or("(nothing)");
}

std::string shown_builtin(unsigned id, double value)
{
    // The std::string supplies the terminating null that parsing a const char* needs, and the
    // temporary lives until the call has returned.
    return shown(std::string(xlsx::builtin_format_code(id)).c_str(), value);
}

}  // namespace

// The built-in formats as a Japanese-locale spreadsheet shows them. 43586 is 2019-05-01,
// the first day of Reiwa; 0.5729166667 of a day is 13:45.
TEST(NumberFormat, BuiltinFormatsOfTheJapaneseLocale)
{
    struct Case {
        unsigned id;
        double value;
        const char* expected;
    };
    // Halves round away from zero: 2.5 gives 3 and 0.125 gives 13%. 0.000123 of a day is 10.6272
    // s, shown to a tenth as 00:10.6. Neighbouring serials straddle a change of era: 32515 is the
    // last day of Showa and 32516 the first of Heisei.
    const Case cases[] = {
        {1, 2.5, "3"},
        {3, -1234567, "-1,234,567"},
        {5, -1500, "¥-1,500"},
        {8, 1500.5, "¥1,500.50"},
        {9, 0.125, "13%"},
        {11, 12345, "1.23E+04"},
        {13, 0.3, "  3/10"},  // no whole part: the blank before the fraction stays
        {14, 43586, "2019/5/1"},
        {22, 43586.5729166667, "2019/5/1 13:45"},
        {18, 0.5729166667, "1:45 PM"},
        {20, 0.5729166667, "13:45"},
        {27, 43585, "H31.4.30"},
        {27, 43586, "R1.5.1"},
        {28, 32515, "昭和64年1月7日"},
        {28, 32516, "平成1年1月8日"},
        {30, 43586, "5/1/19"},
        {31, 43586, "2019年5月1日"},
        {32, 0.5729166667, "13時45分"},
        {33, 0.5729166667, "13時45分00秒"},
        {34, 43586, "2019年5月"},
        {35, 43586, "5月1日"},
        {46, 1.5, "36:00:00"},
        {47, 0.000123, "00:10.6"},
        {49, 12.5, "12.5"},
        {41, 1234, " 1,234 "},
        {42, 0, " ¥- "},
        {44, -1234.5, " ¥-1,234.50 "},
        {57, 10000, "S2.5.18"},
        {58, 4000, "明治43年12月13日"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown_builtin(c.id, c.value), c.expected) << "id " << c.id;
    EXPECT_TRUE(xlsx::builtin_format_code(23).empty());
    EXPECT_TRUE(xlsx::NumberFormat::parse(xlsx::builtin_format_code(0)).is_general());
}

// Eras follow the serial's date: 43600 falls in year 1 of Reiwa and 44000 in year 2, and the
// gannen locale writes 元 for year 1 alone. Serial 0 shows as day 0 of January 1900 here, where
// format_serial writes 1899-12-31.
TEST(NumberFormat, RendersThroughFormatCodes)
{
    struct Case {
        const char* code;
        double value;
        const char* expected;
    };
    // A condition picks the section: 1234567 meets [<=9999999] and gives 123-4567, while
    // 3012345678 falls through to the second section. Digits fill placeholders from the right, so
    // 8012345678 gains a leading zero in eleven places. A trailing comma divides by 1000, so
    // 1234567 becomes 1234.567 and shows as 1,235. The backslash in "?\?/100" is C++ escaping: two
    // question marks and a slash form a trigraph before C++17.
    const Case cases[] = {
        {"000-0000-0000", 8012345678, "080-1234-5678"},
        {"0.00", -0.004, "0.00"},  // rounds to zero: no sign
        {"#,##0.00_);(#,##0.00)", -1234.5, "(1,234.50)"},
        {"0;-0;\"ゼロ\";@", 0, "ゼロ"},
        {"[<=9999999]000-0000;000-000-0000", 1234567, "123-4567"},
        {"[<=9999999]000-0000;000-000-0000", 3012345678, "301-234-5678"},
        {"[Red][<0]\"赤字\";0", -5, "赤字"},
        {"#,##0,\"千円\"", 1234567, "1,235千円"},
        {"0.0E+00", 0, "0.0E+00"},
        {"# ?/?", 2, "2    "},
        {"0 ?/4", 1.25, "1 1/4"},
        {"\"No. \"0", 7, "No. 7"},
        {"yyyy/mm/dd hh:mm:ss.000", 43586.5000001, "2019/05/01 12:00:00.009"},
        {"[$-F800]yyyy/m/d", 43586, "2019年5月1日"},  // the system's long date stands in
        {"[$-ja-JP]ggge\"年\"", 43586, "令和1年"},
        {"[$-411]gge\"年\"", 47484, "令12年"},
        {"aaa aaaa ddd dddd", 43590, "日 日曜日 Sun Sunday"},
        {"[$-411]AM/PM h\"時\"", 0.25, "午前 6時"},
        {"[h]:mm", -1, "(nothing)"},  // a time cannot be negative
        {"yyyy", 2958466, "(nothing)"},  // past 9999-12-31
        // Commas after the last placeholder divide by 1000, after decimal places too.
        {"0.0,,", 123456789, "123.5"},
        {"#,##0.0,\"千\"", 1234567, "1,234.6千"},
        {"0,\",\"0", 5, "0,5"},  // a comma in quotes is text
        // Denominators written out, of one digit and more.
        {"# ?/10", 1.3, "1 3/10"},
        {"# ?\?/100", 1.25, "1 25/100"},
        {"?\?/100", 0.5, "50/100"},
        {"# ?/2", 0.8, "1    "},  // rounds to a whole number: blanks where the fraction would stand
        {"?/999999999", 1e12, "1000000000000"},  // no numerator that large: as General
        {"0.00E+00", 5e-324, "5.00E-324"},
        // Japanese numerals.
        {"[DBNum1][$-411]General", 123, "百二十三"},
        {"[DBNum1]0", 1000, "千"},
        {"[DBNum1]0", 100020003, "一億二万三"},
        {"[DBNum2]0", 3210, "参阡弐百壱拾"},
        {"[DBNum3]0", 123, "１２３"},
        {"[DBNum1]0", -25, "-二十五"},
        {"[DBNum1]0.00", 1.5, "一.五〇"},
        {"[DBNum1][$-411]ggge\"年\"m\"月\"d\"日\"", 45000, "令和五年三月十五日"},
        {"[DBNum1]yyyy\"年\"", 45000, "二〇二三年"},
        // The system's long date and time, Japanese.
        {"[$-x-sysdate]dddd, mmmm dd, yyyy", 45000, "2023年3月15日"},
        {"[$-F400]h:mm:ss AM/PM", 0.75, "18:00:00"},
        // The 12-hour clock's letters in the case written; the first year of an era.
        {"h:mm a/p", 0.75, "6:00 p"},
        {"h:mm A/P", 0.25, "6:00 A"},
        {"[$-ja-JP-x-gannen]ggge\"年\"", 43600, "令和元年"},
        {"[$-ja-JP-x-gannen]ggge\"年\"", 44000, "令和2年"},
        {"yyyy/m/d aaa", 0, "1900/1/0 土"},
        // A format with a text section alone shows numbers as General.
        {"@\"様\"", 5, "5"},
        {";;;@", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.code, c.value), c.expected) << c.code << " " << c.value;
}

TEST(NumberFormat, General)
{
    struct Case {
        double value;
        const char* text;
    };
    // General keeps at most 15 significant digits, so 0.1 + 0.2 shows as 0.3 where format_number
    // gives 0.30000000000000004. 123456789012345 is still written out, but 1e15 takes an exponent.
    const Case cases[] = {
        {101, "101"},
        {-5, "-5"},
        {0.1 + 0.2, "0.3"},
        {1.1 * 1.1, "1.21"},
        {0.0001, "0.0001"},
        {1e-9, "0.000000001"},
        {9.9e-10, "9.9E-10"},
        {123456789012345, "123456789012345"},
        {1e15, "1E+15"},
        {1e20, "1E+20"},
        {1e308, "1E+308"},
        {1234567890123456789.0, "1.23456789012346E+18"},
        {-1e-300, "-1E-300"},
        {123456789.123456789, "123456789.123457"},
        {5e-324, "5E-324"},
        {std::numeric_limits<double>::infinity(), "#NUM!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::format_general(c.value), c.text) << "value " << c.value;
}

TEST(NumberFormat, TextsThroughTheTextSection)
{
    struct Case {
        const char* code;
        const char* text;
        const char* expected;
    };
    // The text goes where @ stands, between the section's literals; the numeric sections before it
    // take no part.
    const Case cases[] = {
        {"@\"様\"", "山田", "山田様"},
        {"\"【\"@\"】\"", "山田", "【山田】"},
        {"\"TEL:\"@", "03-1234", "TEL:03-1234"},
        {"0;-0;0;\"text\"@", "山田", "text山田"},
        {"0;-0;0;\"固定\"", "山田", "固定"},  // a fourth section without @ replaces the text
        {"0.00", "山田", "山田"},            // no text section: the text as it is
        {"@", "山田", "山田"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::NumberFormat::parse(c.code).render_text(c.text), c.expected) << c.code;
}

TEST(NumberFormat, IsoDatesAsSerials)
{
    EXPECT_EQ(xlsx::iso_date_serial("2023-03-15", false), 45000);
    // January and February 1900 are numbered one lower than the days since 30 December 1899, which
    // leaves serial 60 for a leap day the calendar lacks. From 1 March, serial 61, both counts
    // agree.
    EXPECT_EQ(xlsx::iso_date_serial("1900-01-01", false), 1);
    EXPECT_EQ(xlsx::iso_date_serial("1900-03-01", false), 61);
    EXPECT_EQ(xlsx::iso_date_serial("1904-01-02", true), 1);
    // The time is a fraction of a day, so 18:00 adds 0.75.
    EXPECT_EQ(xlsx::iso_date_serial("2023-03-15T18:00:00Z", false), 45000.75);
    EXPECT_EQ(xlsx::iso_date_serial("12:00", false), 0.5);
    // A time without a date is written on 30 December 1899, day 0; nothing lies before it.
    EXPECT_EQ(xlsx::iso_date_serial("1899-12-30T06:00:00", false), 0.25);
    // This shares serial 1 with 1 January 1900, so a serial this early does not tell which date it
    // came from.
    EXPECT_EQ(xlsx::iso_date_serial("1899-12-31", false), 1);
    EXPECT_EQ(xlsx::iso_date_serial("1899-12-29", false), std::nullopt);
    EXPECT_EQ(xlsx::iso_date_serial("2023-02-30", false), std::nullopt);
    EXPECT_EQ(xlsx::iso_date_serial("yesterday", false), std::nullopt);
}

TEST(NumberFormat, DateSystemsAndTheLeapDayOf1900)
{
    // Weekdays run on through the extra day: Tuesday, Wednesday and Thursday for 59, 60 and 61.
    // Those before 1 March 1900 therefore stand one day behind the real calendar.
    EXPECT_EQ(shown("yyyy/m/d aaa", 59), "1900/2/28 火");
    EXPECT_EQ(shown("yyyy/m/d aaa", 60), "1900/2/29 水");  // the day 1900 spreadsheets count
    EXPECT_EQ(shown("yyyy/m/d aaa", 61), "1900/3/1 木");
    EXPECT_EQ(shown("yyyy/m/d aaa", 0, true), "1904/1/1 金");
    // Adding 1462 gives 43586 in the 1900 system, the first day of Reiwa; without the gannen
    // locale the year is written 1.
    EXPECT_EQ(shown("[$-411]ggge\"年\"m\"月\"d\"日\"", 42124, true), "令和1年5月1日");
}
