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
constexpr NumberKind time_kind = NumberKind::time;
constexpr NumberKind date_time = NumberKind::date_time;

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
    EXPECT_EQ(xlsx::format_number(1e308).size(), 309u);
}

TEST(NumberFormat, IsoDates)
{
    struct Case {
        const char* iso;
        const char* text;
    };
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
