#include "xlsx/number_format.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "xlsx/decimal.h"

namespace xlsx {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(std::string_view text, std::size_t pos, std::string_view word)
{
    if (text.size() - pos < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[pos + i]) != word[i])
            return false;
    }
    return true;
}

// Index just past the "]" closing the bracket that opens at `pos`, or the end of the text.
std::size_t after_bracket(std::string_view code, std::size_t pos)
{
    auto close = code.find(']', pos + 1);
    return close == std::string_view::npos ? code.size() : close + 1;
}

// Index just past the '"' closing the quote that opens at `pos`, or the end of the text.
std::size_t after_quote(std::string_view code, std::size_t pos)
{
    auto close = code.find('"', pos + 1);
    return close == std::string_view::npos ? code.size() : close + 1;
}

std::string_view first_section(std::string_view code)
{
    for (std::size_t i = 0; i < code.size();) {
        switch (code[i]) {
        case '"': i = after_quote(code, i); break;
        case '[': i = after_bracket(code, i); break;
        case '\\':
        case '_':
        case '*': i += 2; break;
        case ';': return code.substr(0, i);
        default: ++i;
        }
    }
    return code;
}

// "[h]", "[mm]", "[ss]": elapsed time; returns the unit letter, or 0 for any other bracket.
char elapsed_unit(std::string_view inside)
{
    if (inside.empty())
        return 0;
    char unit = lower(inside[0]);
    if (unit != 'h' && unit != 'm' && unit != 's')
        return 0;
    for (char c : inside) {
        if (lower(c) != unit)
            return 0;
    }
    return unit;
}

// A token of a date/time format: one of y m d h s e g, 'a' for AM/PM, 'H' 'M' 'S' for elapsed units.
std::vector<char> date_time_tokens(std::string_view code)
{
    std::vector<char> tokens;
    for (std::size_t i = 0; i < code.size();) {
        char c = lower(code[i]);
        if (c == '"') {
            i = after_quote(code, i);
        } else if (c == '[') {
            std::size_t end = after_bracket(code, i);
            std::string_view inside = code.substr(i + 1, end - i - 1);
            if (!inside.empty() && inside.back() == ']')
                inside.remove_suffix(1);
            if (char unit = elapsed_unit(inside))
                tokens.push_back(static_cast<char>(unit - 'a' + 'A'));
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            i += 2;
        } else if (starts_with_nocase(code, i, "general")) {
            i += 7;
        } else if (starts_with_nocase(code, i, "am/pm")) {
            tokens.push_back('a');
            i += 5;
        } else if (starts_with_nocase(code, i, "a/p")) {
            tokens.push_back('a');
            i += 3;
        } else if (c == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            i += 2;  // scientific exponent, not the year
        } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's' || c == 'e' || c == 'g') {
            std::size_t run = i;
            while (run < code.size() && lower(code[run]) == c)
                ++run;
            tokens.push_back(c);
            i = run;
        } else {
            ++i;
        }
    }
    return tokens;
}

struct CivilDate {
    int year;
    unsigned month;
    unsigned day;
};

// Civil date of a whole day count in the workbook's date system; nullopt past 9999-12-31.
std::optional<CivilDate> civil_date(std::int64_t day, bool date1904)
{
    using namespace std::chrono;
    if (!date1904 && day == 60)
        return CivilDate{1900, 2, 29};  // the day that 1900 spreadsheets count but the calendar lacks
    sys_days base = date1904 ? sys_days{1904y / January / 1} : sys_days{1899y / December / 31};
    if (!date1904 && day > 60)
        --day;
    year_month_day ymd{base + days{day}};
    if (static_cast<int>(ymd.year()) > 9999)
        return std::nullopt;
    return CivilDate{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day())};
}

// Appends `value` in decimal, zero-padded to `width` characters (sign included), as printf's
// "%0*lld" does; without printf, as this runs for every date of a listing.
void append_padded(std::string& out, std::int64_t value, int width)
{
    std::array<char, 24> buf{};
    auto magnitude = static_cast<std::uint64_t>(value < 0 ? -(value + 1) : value) + (value < 0 ? 1 : 0);
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude);
    auto digits = static_cast<int>(end - buf.data());
    if (value < 0) {
        out += '-';
        --width;
    }
    if (digits < width)
        out.append(static_cast<std::size_t>(width - digits), '0');
    out.append(buf.data(), end);
}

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

bool is_iso_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    auto y = digits(text, 0, 4);
    auto m = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    if (!y || !m || !d)
        return false;
    using namespace std::chrono;
    return year_month_day{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}}.ok();
}

// "13:45", "13:45:00", "13:45:00.250" as "13:45:00"; fractions of a second are dropped.
std::optional<std::string> iso_time(std::string_view text)
{
    if (text.size() < 5 || text[2] != ':')
        return std::nullopt;
    auto h = digits(text, 0, 2);
    auto m = digits(text, 3, 2);
    std::optional<int> s = 0;
    std::size_t end = 5;
    if (text.size() > 5) {
        if (text[5] != ':')
            return std::nullopt;
        s = digits(text, 6, 2);
        end = 8;
        if (end < text.size() && text[end] == '.') {
            ++end;
            std::size_t first = end;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            if (end == first)
                return std::nullopt;
        }
    }
    if (!h || !m || !s || end != text.size() || *h > 23 || *m > 59 || *s > 59)
        return std::nullopt;
    return two_digit_fields(*h, *m, *s, ':');
}

}  // namespace

NumberKind classify_builtin_format(unsigned id)
{
    switch (id) {
    case 14: case 15: case 16: case 17:
    case 27: case 28: case 29: case 30: case 31:
    case 34: case 35: case 36:
    case 50: case 51: case 52: case 53: case 54:
    case 55: case 56:  // year-month and month-day in the Japanese locale
    case 57: case 58:
        return NumberKind::date;
    case 18: case 19: case 20: case 21:
    case 32: case 33:
    case 45: case 46: case 47:
        return NumberKind::time;
    case 22:
        return NumberKind::date_time;
    default:
        return NumberKind::plain;
    }
}

NumberKind classify_format_code(std::string_view code)
{
    std::vector<char> tokens = date_time_tokens(first_section(code));
    bool has_date = false;
    bool has_time = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        switch (tokens[i]) {
        case 'y': case 'd': case 'e': case 'g':
            has_date = true;
            break;
        case 'h': case 's': case 'a': case 'H': case 'M': case 'S':
            has_time = true;
            break;
        case 'm': {
            // Minutes right after an hour or right before a second; otherwise the month.
            bool after_hour = i > 0 && (tokens[i - 1] == 'h' || tokens[i - 1] == 'H');
            bool before_second = i + 1 < tokens.size() && (tokens[i + 1] == 's' || tokens[i + 1] == 'S');
            (after_hour || before_second ? has_time : has_date) = true;
            break;
        }
        }
    }
    if (has_date && has_time)
        return NumberKind::date_time;
    if (has_date)
        return NumberKind::date;
    return has_time ? NumberKind::time : NumberKind::plain;
}

std::optional<std::string> format_serial(double serial, NumberKind kind, bool date1904)
{
    if (kind == NumberKind::plain)
        return format_number(serial);
    constexpr double past_any_date = 3'000'000.0;  // days; beyond 9999-12-31 in either date system
    if (!std::isfinite(serial) || serial < 0 || serial > past_any_date)
        return std::nullopt;
    constexpr std::int64_t seconds_per_day = 86'400;
    auto seconds = static_cast<std::int64_t>(std::llround(serial * seconds_per_day));
    std::int64_t day = seconds / seconds_per_day;
    std::int64_t second_of_day = seconds % seconds_per_day;

    // Serial 0 of the 1900 system is shown as 1899-12-31, the day before serial 1.
    auto date = civil_date(day, date1904);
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

std::string format_number(double value)
{
    if (!std::isfinite(value))
        return "#NUM!";
    if (value == 0)
        return "0";  // also for -0
    std::array<char, 400> buf{};  // room for the 309 integer digits of the largest double
    char* first = buf.data();
    char* last = buf.data() + buf.size();
    // Fixed notation keeps whole numbers free of an exponent; otherwise the shortest form wins.
    auto result = value == std::trunc(value) ? std::to_chars(first, last, value, std::chars_format::fixed)
                                             : std::to_chars(first, last, value);
    return std::string(first, result.ptr);
}

std::string format_iso_date(std::string_view iso)
{
    if (is_iso_date(iso))
        return std::string(iso);
    if (iso.size() > 11 && iso[10] == 'T' && is_iso_date(iso.substr(0, 10))) {
        std::string_view time = iso.substr(11);
        if (time.back() == 'Z')
            time.remove_suffix(1);
        if (auto t = iso_time(time)) {
            std::string date(iso.substr(0, 10));
            return *t == "00:00:00" ? date : date + " " + *t;
        }
        return std::string(iso);
    }
    if (auto t = iso_time(iso))
        return *t;
    return std::string(iso);
}

}  // namespace xlsx
