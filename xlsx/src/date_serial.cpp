/*
 * Converts between date serials, calendar dates and ISO 8601 texts, in both the 1900 and the 1904
 * system. format_serial rounds a serial to whole seconds, splits off the day and has civil_date
 * turn it into a date; split_iso breaks a text into date and time for both format_iso_date and
 * iso_date_serial. The 1900 system counts a 29 February 1900 that the calendar lacks, so
 * civil_date and iso_date_serial shift the days on one side of it.
 */
#include "date_serial.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

#include "xlsx/decimal.h"
#include "xlsx/number_format.h"

// Date serials: the civil dates they stand for, in both date systems, and ISO 8601 texts.
namespace xlsx {

// Takes whole days from 0 up. The range is not checked before the calendar arithmetic, so
// format_serial and render_date refuse negative and far too large serials first.
std::optional<CivilDate> civil_date(std::int64_t day, bool date1904)
{
    using namespace std::chrono;
    if (!date1904 && day == 60)
        return CivilDate{1900, 2, 29};  // the day that 1900 spreadsheets count but the calendar lacks
    // Day 0 is no real date, so it cannot come from the calendar types below; format_serial avoids
    // it by handling day 0 itself.
    if (!date1904 && day == 0)
        return CivilDate{1900, 1, 0};
    sys_days base = date1904 ? sys_days{1904y / January / 1} : sys_days{1899y / December / 31};
    // Takes the extra leap day out again: serial 61 becomes 60, and 60 days after 31 December 1899
    // is 1 March 1900.
    if (!date1904 && day > 60)
        --day;
    year_month_day ymd{base + days{day}};
    if (static_cast<int>(ymd.year()) > 9999)
        return std::nullopt;
    return CivilDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day())};
}

// For serial 61, (61 + 6) % 7 = 4, a Thursday, which 1 March 1900 was; before serial 60 the result
// is a day off the real calendar. The day must not be negative, as % would then give a negative
// index.
int weekday_of(std::int64_t day, bool date1904)
{
    // Serial 1 of the 1900 system was a Sunday by its count (it has the 29 February), serial 0
    // of the 1904 system a Friday.
    return static_cast<int>(date1904 ? (day + 5) % 7 : (day + 6) % 7);
}

void append_padded(std::string& out, std::int64_t value, int width)
{
    std::array<char, 24> buf{};
    // Adding 1 before negating and again afterwards keeps the smallest 64-bit value from
    // overflowing: -5 goes through 4 to 5.
    auto magnitude = static_cast<std::uint64_t>(value < 0 ? -(value + 1) : value) + (value < 0 ? 1 : 0);
    // The buffer holds the 20 digits of the largest 64-bit value, so the conversion cannot run out
    // of room.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude);
    auto digits = static_cast<int>(end - buf.data());
    if (value < 0) {
        out += '-';
        // The sign takes one place of the width: -5 at width 3 gives "-05". A value wider than the
        // width is written whole.
        --width;
    }
    if (digits < width)
        out.append(static_cast<std::size_t>(width - digits), '0');
    out.append(buf.data(), end);
}

namespace {

std::string two_digit_fields(std::int64_t first, std::int64_t second, std::int64_t third, char separator)
{
    std::string text;
    text.reserve(8);
    append_padded(text, first, 2);
    text += separator;
    append_padded(text, second, 2);
    text += separator;
    append_padded(text, third, 2);
    return text;
}

std::string date_text(const CivilDate& d)
{
    std::string text;
    text.reserve(10);
    append_padded(text, d.year, 4);
    text += '-';
    append_padded(text, d.month, 2);
    text += '-';
    append_padded(text, d.day, 2);
    return text;
}

// Parses exactly `width` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width)
{
    if (pos + width > text.size())
        return std::nullopt;
    auto value = parse_decimal(text.substr(pos, width));
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<std::chrono::year_month_day> iso_day(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto y = digits(text, 0, 4);
    auto m = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    if (!y || !m || !d)
        return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
    // The digits alone would let 2023-02-29 through; ok() checks the day against the month and the
    // leap year.
    if (!ymd.ok())
        return std::nullopt;
    return ymd;
}

struct IsoTime {
    int hour, minute, second;
    double fraction;  // of a second
};

// "13:45", "13:45:00", "13:45:00.250".
std::optional<IsoTime> iso_time(std::string_view text)
{
    if (text.size() < 5 || text[2] != ':')
        return std::nullopt;
    auto h = digits(text, 0, 2);
    auto m = digits(text, 3, 2);
    // Seconds are 0 when absent, as in "13:45", but become nullopt when a second colon is not
    // followed by two digits, which refuses the text below.
    std::optional<int> s = 0;
    double fraction = 0;
    std::size_t end = 5;
    if (text.size() > 5) {
        if (text[5] != ':')
            return std::nullopt;
        s = digits(text, 6, 2);
        end = 8;
        if (end < text.size() && text[end] == '.') {
            std::size_t first = end;
            ++end;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            if (end == first + 1)
                return std::nullopt;
            // The range starts at the point, so ".250" gives 0.25.
            std::from_chars(text.data() + first, text.data() + end, fraction);
        }
    }
    // Comparing end with the size refuses anything left over, such as a time zone offset. Hour 24
    // and second 60 are refused too.
    if (!h || !m || !s || end != text.size() || *h > 23 || *m > 59 || *s > 59)
        return std::nullopt;
    return IsoTime{*h, *m, *s, fraction};
}

// An ISO 8601 text split into its date and its time of day, either absent; false for another text.
bool split_iso(std::string_view iso, std::optional<std::chrono::year_month_day>& date, std::optional<IsoTime>& time)
{
    if ((date = iso_day(iso)))
        return true;
    // Asking for more than 11 characters ensures that something follows the "T", so that
    // rest.back() has a character to read.
    if (iso.size() > 11 && iso[10] == 'T' && (date = iso_day(iso.substr(0, 10)))) {
        std::string_view rest = iso.substr(11);
        // A closing "Z" is dropped without any shift: the time is taken as written.
        if (rest.back() == 'Z')
            rest.remove_suffix(1);
        // On a bad time, date is already filled in although the result is false, so callers must
        // use neither value then.
        return (time = iso_time(rest)).has_value();
    }
    return (time = iso_time(iso)).has_value();
}

}  // namespace

std::optional<std::string> format_serial(double serial, NumberKind kind, bool date1904)
{
    if (kind == NumberKind::plain)
        return format_number(serial);
    if (!std::isfinite(serial) || serial < 0 || serial > past_any_date)
        return std::nullopt;
    constexpr std::int64_t seconds_per_day = 86'400;
    // Rounding comes before the split, so that seconds carry into the day: 0.999999 is 86,399.9136
    // seconds, rounds to 86,400 and becomes day 1 at 00:00:00 rather than a 60th second.
    auto seconds = static_cast<std::int64_t>(std::llround(serial * seconds_per_day));
    std::int64_t day = seconds / seconds_per_day;
    std::int64_t second_of_day = seconds % seconds_per_day;
    // civil_date would give 0 January 1900 for day 0; here it is written as the day before serial
    // 1.
    auto date = day == 0 && !date1904 ? std::optional<CivilDate>(CivilDate{1899, 12, 31}) : civil_date(day, date1904);
    if (!date)
        return std::nullopt;
    auto time_of_day = [&] {
        return two_digit_fields(second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60, ':');
    };
    switch (kind) {
    case NumberKind::date:
        return date_text(*date);
    case NumberKind::date_time:
        return date_text(*date) + " " + time_of_day();
    case NumberKind::time:
        if (day == 0)
            return time_of_day();
        // A whole day or more is shown as elapsed hours, so nothing is lost.
        return two_digit_fields(seconds / 3600, seconds / 60 % 60, seconds % 60, ':');
    case NumberKind::plain:
        break;
    }
    return std::nullopt;
}

std::string format_iso_date(std::string_view iso)
{
    std::optional<std::chrono::year_month_day> date;
    std::optional<IsoTime> time;
    if (!split_iso(iso, date, time))
        return std::string(iso);
    std::string text;
    if (date)
        text = date_text(CivilDate{static_cast<int>(date->year()), static_cast<unsigned>(date->month()),
                                   static_cast<unsigned>(date->day())});
    // Midnight after a date is left out, so "2024-05-01T00:00:00" becomes "2024-05-01", while a
    // lone "00:00" still gives "00:00:00". Fractions of a second are cut off, not rounded.
    if (time && !(date && time->hour == 0 && time->minute == 0 && time->second == 0)) {
        if (date)
            text += ' ';
        text += two_digit_fields(time->hour, time->minute, time->second, ':');
    }
    return text;
}

namespace {

double fraction_of_day(const std::optional<IsoTime>& time)
{
    if (!time)
        return 0;
    // "13:30" is 48,600 seconds, or 0.5625 of a day.
    return (time->hour * 3600 + time->minute * 60 + time->second + time->fraction) / 86'400.0;
}

}  // namespace

std::optional<double> iso_date_serial(std::string_view iso, bool date1904)
{
    using namespace std::chrono;
    std::optional<year_month_day> date;
    std::optional<IsoTime> time;
    if (!split_iso(iso, date, time))
        return std::nullopt;
    double serial = 0;
    if (date) {
        const sys_days day{*date};
        // The 1900 base lies a day before the one in civil_date, so that dates after the extra
        // leap day need no correction: 1 March 1900 is 61 days after it.
        const sys_days base = date1904 ? sys_days{1904y / January / 1} : sys_days{1899y / December / 30};
        serial = static_cast<double>((day - base).count());
        // Before 1 March 1900 the 1900 system is a day behind, having counted 29 February; a
        // time without a date is written on 30 December 1899, day 0.
        if (!date1904 && day < sys_days{1900y / March / 1} && day >= sys_days{1900y / January / 1})
            serial += -1;
        if (!date1904 && day < sys_days{1900y / January / 1})
            return serial < 0 ? std::nullopt : std::optional<double>(serial + fraction_of_day(time));
        // Dates of the 1900 system that get here are at least 1, so this refuses only dates before
        // 1 January 1904 in the 1904 system.
        if (serial < (date1904 ? 0 : 1))
            return std::nullopt;
    }
    return serial + fraction_of_day(time);
}

}  // namespace xlsx
