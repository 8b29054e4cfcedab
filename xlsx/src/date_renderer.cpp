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

}  // namespace

std::optional<std::string> render_date(const Section& s, double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > past_any_date)
        return std::nullopt;
    int sub_width = 0;
    for (const Token& t : s.tokens) {
        if (t.type == Type::subsecond)
            sub_width = std::max<int>(sub_width, t.width);
    }
    std::int64_t per_second = 1;
    for (int i = 0; i < sub_width; ++i)
        per_second *= 10;
    const std::int64_t per_day = 86'400 * per_second;
    const auto units = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(per_day)));
    const std::int64_t day = units / per_day;
    const std::int64_t seconds = units / per_second;  // since serial 0
    const std::int64_t second_of_day = seconds % 86'400;
    const std::int64_t sub = units % per_second;
    auto date = civil_date(day, date1904);
    if (!date)
        return std::nullopt;
    const int weekday = weekday_of(day, date1904);
    std::optional<JapaneseEra> era;
    auto era_of_date = [&]() -> const JapaneseEra& {
        if (!era)
            era = japanese_era(date->year, date->month, date->day);
        return *era;
    };

    std::int64_t hour = second_of_day / 3600;
    const bool pm = hour >= 12;
    if (s.has_am_pm) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    const Numerals numerals = s.numerals;
    std::string out;
    out.reserve(24);
    for (const Token& t : s.tokens) {
        switch (t.type) {
        case Type::literal: out += t.text; break;
        case Type::year: {
            std::string digits;
            if (t.width <= 2)
                append_padded(digits, date->year % 100, 2);
            else
                append_padded(digits, date->year, 4);
            out += digit_by_digit(digits, numerals);  // "二〇二三": a year is read digit by digit
            break;
        }
        case Type::month:
            if (t.width <= 2) {
                append_field(out, date->month, t.width, numerals);
            } else if (s.japanese) {
                append_field(out, date->month, 1, numerals);
                if (t.width <= 4)
                    out += "月";
            } else if (t.width == 3) {
                out.append(month_names[date->month - 1], 3);
            } else if (t.width == 4) {
                out += month_names[date->month - 1];
            } else {
                out += month_names[date->month - 1][0];
            }
            break;
        case Type::day: append_field(out, date->day, t.width, numerals); break;
        case Type::weekday:
            if (s.japanese) {
                out += weekday_names_ja[weekday];
                if (t.width >= 4)
                    out += "曜日";
            } else if (t.width == 3) {
                out.append(weekday_names[weekday], 3);
            } else {
                out += weekday_names[weekday];
            }
            break;
        case Type::weekday_ja:
            out += weekday_names_ja[weekday];
            if (t.width >= 4)
                out += "曜日";
            break;
        case Type::hour: append_field(out, hour, std::min<int>(t.width, 2), numerals); break;
        case Type::minute: append_field(out, second_of_day / 60 % 60, std::min<int>(t.width, 2), numerals); break;
        case Type::second: append_field(out, second_of_day % 60, std::min<int>(t.width, 2), numerals); break;
        case Type::subsecond: {
            out += '.';
            std::int64_t value = sub;
            for (int i = t.width; i < sub_width; ++i)
                value /= 10;
            std::string digits;
            append_padded(digits, value, t.width);
            out += digit_by_digit(digits, numerals);
            break;
        }
        case Type::am_pm:
            if (t.text.size() == 3)  // "A/P" as written: "A" or "P", "a/p": "a" or "p"
                out += pm ? t.text[2] : t.text[0];
            else if (s.japanese)
                out += pm ? "午後" : "午前";
            else
                out += pm ? "PM" : "AM";
            break;
        case Type::elapsed_hours: append_field(out, seconds / 3600, t.width, numerals); break;
        case Type::elapsed_minutes: append_field(out, seconds / 60, t.width, numerals); break;
        case Type::elapsed_seconds: append_field(out, seconds, t.width, numerals); break;
        case Type::era_name: {
            const JapaneseEra& e = era_of_date();
            if (t.width == 1)
                out += e.initial;
            else if (t.width == 2)
                out += e.name.substr(0, e.name.empty() ? 0 : utf8_length(e.name[0]));
            else
                out += e.name;
            break;
        }
        case Type::era_year:
            if (s.gannen && era_of_date().year == 1)
                out += "元";  // the era's first year, as in 令和元年
            else
                append_field(out, era_of_date().year, std::min<int>(t.width, 2), numerals);
            break;
        default: break;
        }
    }
    return out;
}

}  // namespace xlsx::format_code
