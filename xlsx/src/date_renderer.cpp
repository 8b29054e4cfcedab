#include <algorithm>
#include <cmath>
#include <cstdint>

#include "date_serial.h"
#include "format_render.h"
#include "japanese_era.h"
#include "numerals.h"

// Serials through a date or time section: the calendar fields, elapsed time, AM/PM, weekday
// and month names, and Japanese eras.
namespace xlsx::format_code {

namespace {

const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const weekday_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const weekday_names_ja[] = {"日", "月", "火", "水", "木", "金", "土"};

// A field of the date or time, zero-padded to `width` and written in the section's numerals: a
// count ("十五") where they are kanji, so that padding zeros are not written.
void append_field(std::string& out, std::int64_t value, int width, Numerals numerals)
{
    if (numerals == Numerals::arabic) {
        append_padded(out, value, width);
        return;
    }
    std::string digits;
    append_padded(digits, value, numerals == Numerals::full_width ? width : 1);
    out += whole_number(digits, numerals);
}

// Digits of the finest fraction of a second the section shows: 3 for "ss.000".
int subsecond_width(const Section& s)
{
    int width = 0;
    for (const Token& t : s.tokens) {
        if (t.type == Type::subsecond)
            width = std::max<int>(width, t.width);
    }
    return width;
}

// A serial as the section's date and time codes read it, rounded to the finest fraction of a
// second it shows.
struct Moment {
    CivilDate date{};
    int weekday = 0;                 // 0 for Sunday
    std::int64_t seconds = 0;        // since serial 0
    std::int64_t second_of_day = 0;
    std::int64_t hour = 0;           // 1 to 12 where the section shows AM/PM
    bool pm = false;
    std::int64_t subsecond = 0;      // in units of the finest fraction shown
    int subsecond_width = 0;
};

// nullopt for a serial past 9999-12-31.
std::optional<Moment> moment_of(const Section& s, double serial, bool date1904)
{
    Moment m;
    m.subsecond_width = subsecond_width(s);
    std::int64_t per_second = 1;
    for (int i = 0; i < m.subsecond_width; ++i)
        per_second *= 10;
    const std::int64_t per_day = 86'400 * per_second;
    const auto units = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(per_day)));
    const std::int64_t day = units / per_day;
    const auto date = civil_date(day, date1904);
    if (!date)
        return std::nullopt;
    m.date = *date;
    m.weekday = weekday_of(day, date1904);
    m.seconds = units / per_second;
    m.second_of_day = m.seconds % 86'400;
    m.subsecond = units % per_second;
    m.hour = m.second_of_day / 3600;
    m.pm = m.hour >= 12;
    if (s.has_am_pm) {
        m.hour %= 12;
        if (m.hour == 0)
            m.hour = 12;
    }
    return m;
}

// The era is looked up once, and only for a section that shows it.
const JapaneseEra& era_of(std::optional<JapaneseEra>& era, const CivilDate& date)
{
    if (!era)
        era = japanese_era(date.year, date.month, date.day);
    return *era;
}

void append_year(std::string& out, int year, int width, Numerals numerals)
{
    std::string digits;
    if (width <= 2)
        append_padded(digits, year % 100, 2);
    else
        append_padded(digits, year, 4);
    out += digit_by_digit(digits, numerals);  // "二〇二三": a year is read digit by digit
}

void append_month(std::string& out, unsigned month, int width, const Section& s)
{
    if (width <= 2) {
        append_field(out, month, width, s.numerals);
    } else if (s.japanese) {
        append_field(out, month, 1, s.numerals);
        if (width <= 4)
            out += "月";
    } else if (width == 3) {
        out.append(month_names[month - 1], 3);
    } else if (width == 4) {
        out += month_names[month - 1];
    } else {
        out += month_names[month - 1][0];
    }
}

void append_weekday_ja(std::string& out, int weekday, int width)
{
    out += weekday_names_ja[weekday];
    if (width >= 4)
        out += "曜日";
}

void append_weekday(std::string& out, int weekday, int width, bool japanese)
{
    if (japanese)
        append_weekday_ja(out, weekday, width);
    else if (width == 3)
        out.append(weekday_names[weekday], 3);
    else
        out += weekday_names[weekday];
}

// ".5", ".50", ".500": the fraction shown, cut from the finest one the section shows.
void append_subsecond(std::string& out, const Moment& m, int width, Numerals numerals)
{
    out += '.';
    std::int64_t value = m.subsecond;
    for (int i = width; i < m.subsecond_width; ++i)
        value /= 10;
    std::string digits;
    append_padded(digits, value, width);
    out += digit_by_digit(digits, numerals);
}

void append_am_pm(std::string& out, const std::string& written, bool pm, bool japanese)
{
    if (written.size() == 3)  // "A/P" as written: "A" or "P", "a/p": "a" or "p"
        out += pm ? written[2] : written[0];
    else if (japanese)
        out += pm ? "午後" : "午前";
    else
        out += pm ? "PM" : "AM";
}

void append_era_name(std::string& out, const JapaneseEra& era, int width)
{
    if (width == 1)
        out += era.initial;
    else if (width == 2)
        out += era.name.substr(0, era.name.empty() ? 0 : utf8_length(era.name[0]));
    else
        out += era.name;
}

void append_era_year(std::string& out, const JapaneseEra& era, int width, const Section& s)
{
    // The era's first year, as in 令和元年: asked for, or written in Japanese numerals.
    const bool japanese_numerals = s.numerals == Numerals::kanji || s.numerals == Numerals::formal_kanji ||
                                   s.numerals == Numerals::full_width;
    if ((s.gannen || japanese_numerals) && era.year == 1)
        out += "元";
    else
        append_field(out, era.year, std::min<int>(width, 2), s.numerals);
}

void append_token(std::string& out, const Token& t, const Section& s, const Moment& m, std::optional<JapaneseEra>& era)
{
    const Numerals numerals = s.numerals;
    const int width = t.width;
    switch (t.type) {
    case Type::literal: out += t.text; break;
    case Type::year: append_year(out, m.date.year, width, numerals); break;
    case Type::month: append_month(out, m.date.month, width, s); break;
    case Type::day: append_field(out, m.date.day, width, numerals); break;
    case Type::weekday: append_weekday(out, m.weekday, width, s.japanese); break;
    case Type::weekday_ja: append_weekday_ja(out, m.weekday, width); break;
    case Type::hour: append_field(out, m.hour, std::min<int>(width, 2), numerals); break;
    case Type::minute: append_field(out, m.second_of_day / 60 % 60, std::min<int>(width, 2), numerals); break;
    case Type::second: append_field(out, m.second_of_day % 60, std::min<int>(width, 2), numerals); break;
    case Type::subsecond: append_subsecond(out, m, width, numerals); break;
    case Type::am_pm: append_am_pm(out, t.text, m.pm, s.japanese); break;
    case Type::elapsed_hours: append_field(out, m.seconds / 3600, width, numerals); break;
    case Type::elapsed_minutes: append_field(out, m.seconds / 60, width, numerals); break;
    case Type::elapsed_seconds: append_field(out, m.seconds, width, numerals); break;
    case Type::era_name: append_era_name(out, era_of(era, m.date), width); break;
    case Type::era_year: append_era_year(out, era_of(era, m.date), width, s); break;
    default: break;
    }
}

}  // namespace

std::optional<std::string> render_date(const Section& s, double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > past_any_date)
        return std::nullopt;
    const std::optional<Moment> moment = moment_of(s, serial, date1904);
    if (!moment)
        return std::nullopt;
    std::optional<JapaneseEra> era;
    std::string out;
    out.reserve(24);
    for (const Token& t : s.tokens)
        append_token(out, t, s, *moment, era);
    return out;
}

}  // namespace xlsx::format_code
