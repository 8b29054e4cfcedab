/*
 * Tells from a number format whether a cell's number is a date, a time or a plain number, and
 * turns such numbers into text. One half writes fixed, ISO-like text: classify_format_code reduces
 * a code to date and time letters, and format_serial writes a serial by the kind found. The other
 * half follows the code itself: NumberFormat::parse splits it into sections and parse_section
 * turns each into tokens, then render picks a section by the value and hands it to render_date or
 * render_number. Both halves find dates through civil_date and pad digits through append_padded.
 * parse has to come before render, which only reads the sections parse has stored.
 */
#include "xlsx/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "xlsx/decimal.h"
#include "xlsx/japanese_era.h"

namespace xlsx {

namespace {

// Folds ASCII letters alone, independent of the C locale, so the bytes of a UTF-8 character pass
// through unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `word` must be given in lower case, as only `text` is folded. `pos` must not lie past the end of
// `text`: the unsigned subtraction would wrap round and let the loop read out of bounds.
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
    // An unclosed bracket runs to the end of the code, so the index returned lies past `pos` in
    // either case and the loops that call this keep moving forward.
    auto close = code.find(']', pos + 1);
    return close == std::string_view::npos ? code.size() : close + 1;
}

// Index just past the '"' closing the quote that opens at `pos`, or the end of the text.
std::size_t after_quote(std::string_view code, std::size_t pos)
{
    // A backslash has no meaning inside quotes: the next quote mark ends the text even when a
    // backslash stands before it.
    auto close = code.find('"', pos + 1);
    return close == std::string_view::npos ? code.size() : close + 1;
}

// The code up to the first semicolon that separates sections. A semicolon inside quotes or
// brackets, or right after a backslash, "_" or "*", is part of the text: "\"a;b\"0;-0" gives
// "\"a;b\"0".
std::string_view first_section(std::string_view code)
{
    for (std::size_t i = 0; i < code.size();) {
        switch (code[i]) {
        case '"': i = after_quote(code, i); break;
        case '[': i = after_bracket(code, i); break;
        case '\\':
        case '_':
        // These signs take the next character with them. At the end of the code this steps one
        // past it, which the loop's "<" test allows for.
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
    // Every letter must be the same unit: "hh" gives 'h', while "hm" gives 0 and the bracket
    // counts as some other option.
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
    // A run of one letter gives one token, so "yyyy/mm" becomes y, m. The order of the branches
    // matters: words and exponents are taken out before single letters are looked at.
    for (std::size_t i = 0; i < code.size();) {
        char c = lower(code[i]);
        if (c == '"') {
            i = after_quote(code, i);
        } else if (c == '[') {
            std::size_t end = after_bracket(code, i);
            std::string_view inside = code.substr(i + 1, end - i - 1);
            // The closing bracket is missing when the code ends inside the bracket, so it is taken
            // off only if it is there.
            if (!inside.empty() && inside.back() == ']')
                inside.remove_suffix(1);
            if (char unit = elapsed_unit(inside))
                tokens.push_back(static_cast<char>(unit - 'a' + 'A'));
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            i += 2;
        } else if (starts_with_nocase(code, i, "general")) {
            // Stepped over as a word, as its "g" and "e" would otherwise count as an era name and
            // an era year and make General a date.
            i += 7;
        } else if (starts_with_nocase(code, i, "am/pm")) {
            // Matched before the single letters, or the "m" of "AM/PM" would be taken for a month
            // or a minute.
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

// A plain struct rather than a chrono date, as it must also hold 1900-02-29, which the calendar
// does not have.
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
    // The base is serial 0: with 1899-12-31, serial 1 is 1900-01-01 and serial 59 is 1900-02-28.
    // From serial 61 on, one day is taken off for the leap day counted at 60, so 61 gives
    // 1900-03-01.
    sys_days base = date1904 ? sys_days{1904y / January / 1} : sys_days{1899y / December / 31};
    if (!date1904 && day > 60)
        --day;
    year_month_day ymd{base + days{day}};
    // Both callers refuse serials above 3,000,000 first, which keeps the year within what
    // std::chrono::year can hold; this test then draws the exact line at 9999.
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
    // Adding 1 before negating and again afterwards gives the magnitude without overflow even for
    // the smallest 64-bit value: -5 becomes 4, then 5.
    auto magnitude = static_cast<std::uint64_t>(value < 0 ? -(value + 1) : value) + (value < 0 ? 1 : 0);
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude);
    auto digits = static_cast<int>(end - buf.data());
    // The sign takes one place of the width, so -5 at width 4 is "-005". A number longer than the
    // width is written in full.
    if (value < 0) {
        out += '-';
        --width;
    }
    if (digits < width)
        out.append(static_cast<std::size_t>(width - digits), '0');
    out.append(buf.data(), end);
}

// Two digits are the least a field gets, not the most: elapsed hours may be longer, as in
// "100:00:00".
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
    // Needed because substr silently shortens a piece that runs past the end, and a field with too
    // few digits would then pass.
    if (pos + width > text.size())
        return std::nullopt;
    auto value = parse_decimal(text.substr(pos, width));
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Checks the shape first and then the calendar, so "2023-02-29" is refused, as is 1900-02-29,
// although civil_date can produce that day.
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
    // Seconds may be left out: "13:45" keeps this 0 and comes out as "13:45:00".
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
            // A point has to be followed by at least one digit, so "13:45:00." is refused.
            if (end == first)
                return std::nullopt;
        }
    }
    // `end` marks how far the text was understood; anything behind it, such as a zone offset,
    // refuses the whole text. Hour 24 and second 60 are refused too.
    if (!h || !m || !s || end != text.size() || *h > 23 || *m > 59 || *s > 59)
        return std::nullopt;
    return two_digit_fields(*h, *m, *s, ':');
}

}  // namespace

// Built-in formats are known by id alone, so the kind is listed here rather than found from a
// code. The list must stay in step with builtin_format_code: 22 is "yyyy/m/d h:mm" there and
// date_time here, 32 shows hours and minutes there and is a time here.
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
    // The first section alone decides. "yyyy/m/d h:mm" gives y, m, d, h, m: the first m stands
    // between y and d and is a month, the second follows h and is minutes, so the result is
    // date_time.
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
    // The upper bound also keeps the product with 86,400 far inside 64 bits; llround has no
    // defined result for a value that does not fit.
    if (!std::isfinite(serial) || serial < 0 || serial > past_any_date)
        return std::nullopt;
    constexpr std::int64_t seconds_per_day = 86'400;
    // Rounded to whole seconds once, before day and time are split, so that a carry reaches the
    // date: 45000.999999 is 0.0864 seconds short of midnight and becomes day 45001 at 00:00:00,
    // not day 45000 at 24:00:00.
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
        // Below one day this is a time of day. From there on, hours are counted from serial 0: 1.5
        // is 129,600 seconds and gives "36:00:00".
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
    // The length test makes sure that something follows the "T", so that time.back() below has a
    // character to look at.
    if (iso.size() > 11 && iso[10] == 'T' && is_iso_date(iso.substr(0, 10))) {
        std::string_view time = iso.substr(11);
        // The zone mark is dropped without shifting the time.
        if (time.back() == 'Z')
            time.remove_suffix(1);
        if (auto t = iso_time(time)) {
            std::string date(iso.substr(0, 10));
            // Midnight is left out: "2026-12-24T00:00:00Z" gives "2026-12-24".
            return *t == "00:00:00" ? date : date + " " + *t;
        }
        return std::string(iso);
    }
    if (auto t = iso_time(iso))
        return *t;
    return std::string(iso);
}

}  // namespace xlsx

// Rendering through a format code.
namespace xlsx {

namespace {

using Token = NumberFormat::Token;
using Type = NumberFormat::Token::Type;
using Section = NumberFormat::Section;

// Bytes of the UTF-8 sequence that `lead` begins.
std::size_t utf8_length(char lead)
{
    // Looks at the lead byte alone. A byte that cannot begin a sequence counts as 1, so loops
    // stepping by this length still move on through malformed text.
    auto c = static_cast<unsigned char>(lead);
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    return (c & 0xF8) == 0xF0 ? 4 : 1;
}

void add_literal(Section& s, std::string_view text)
{
    // Joins neighbouring literals into one token, but keeps a single digit apart. render_number
    // finds a fixed denominator as a row of one-digit literals: in "# ?/16" the "1" and the "6"
    // must stay two tokens after the slash.
    if (!s.tokens.empty() && s.tokens.back().type == Type::literal && !text.empty() &&
        !(text.size() == 1 && text[0] >= '0' && text[0] <= '9')) {
        const std::string& last = s.tokens.back().text;
        if (!(last.size() == 1 && last[0] >= '0' && last[0] <= '9')) {
            s.tokens.back().text += text;
            return;
        }
    }
    Token t;
    t.type = Type::literal;
    t.text = std::string(text);
    s.tokens.push_back(std::move(t));
}

void add(Section& s, Type type, char placeholder = 0, std::size_t width = 0)
{
    Token t;
    t.type = type;
    t.placeholder = placeholder;
    // The field is 8 bits wide; without the limit, a run of 256 letters would wrap round to width
    // 0.
    t.width = static_cast<std::uint8_t>(std::min<std::size_t>(width, 255));
    s.tokens.push_back(std::move(t));
}

// "411", "0411", "F0411" (low 16 bits), "ja-JP", "ja": a Japanese locale.
bool is_japanese_locale(std::string_view tag)
{
    if (starts_with_nocase(tag, 0, "ja"))
        return tag.size() == 2 || tag[2] == '-' || tag[2] == '_';
    unsigned long id = 0;
    // The whole tag has to be hexadecimal digits. An empty tag, one with other characters behind
    // the digits or a number too large for the type is not taken as Japanese.
    auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), id, 16);
    return ec == std::errc() && end == tag.data() + tag.size() && (id & 0xFFFF) == 0x411;
}

// Handles the text between brackets in three steps: an elapsed unit adds a token, "$" adds a
// currency literal or sets the locale, and a comparison becomes the section's condition. Locale
// and condition hold for the whole section, wherever the bracket stands in it.
void read_bracket(Section& s, std::string_view inside)
{
    if (char unit = elapsed_unit(inside)) {
        // The number of letters becomes the least number of digits shown: "[hh]" writes 5 hours as
        // "05", "[h]" as "5".
        add(s, unit == 'h' ? Type::elapsed_hours : unit == 'm' ? Type::elapsed_minutes : Type::elapsed_seconds, 0,
            inside.size());
        return;
    }
    if (!inside.empty() && inside[0] == '$') {
        // [$¥-411]: a currency symbol to show and a locale; [$-ja-JP]: a locale alone.
        std::string_view rest = inside.substr(1);
        auto dash = rest.find('-');
        add_literal(s, rest.substr(0, dash));
        if (dash != std::string_view::npos && is_japanese_locale(rest.substr(dash + 1)))
            s.japanese = true;
        return;
    }
    if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) {
        // The operator is one character long, or two when "=" or ">" follows: "[>=100]" gives ">="
        // and 100, "[<5]" gives "<" and 5.
        std::size_t op_end = 1;
        if (inside.size() > 1 && (inside[1] == '=' || inside[1] == '>'))
            op_end = 2;
        double value = 0;
        std::string_view number = inside.substr(op_end);
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The condition is kept only when everything after the operator reads as a number;
        // otherwise the section stays without one, and the bracket shows nothing.
        if (ec == std::errc() && end == number.data() + number.size()) {
            s.has_condition = true;
            s.condition_op = std::string(inside.substr(0, op_end));
            s.condition_value = value;
        }
    }
    // Colours ([Red], [Color10]) and other options show nothing.
}

bool is_date_token(Type t)
{
    // Depends on the order of the enumerators: the date and time types must stand from `year` on
    // and the number types before it. A new type put on the wrong side would send its sections to
    // the wrong renderer.
    return t >= Type::year;
}

// Works in two passes. The first turns the code into tokens from left to right, without knowing
// yet whether the section is a date. If a date or time token turned up, the second makes number
// signs into literals and decides for each "m" between month and minute; a number section is
// returned as the first pass left it.
Section parse_section(std::string_view code)
{
    Section s;
    for (std::size_t i = 0; i < code.size();) {
        char c = code[i];
        char l = lower(c);
        if (c == '"') {
            std::size_t end = after_quote(code, i);
            // Leaves out the closing quote if there is one. The test on `end` keeps a lone quote
            // at the end of the code from being taken for its own closing quote.
            std::size_t text_end = end > i + 1 && code[end - 1] == '"' ? end - 1 : end;
            add_literal(s, code.substr(i + 1, text_end - i - 1));
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Counts the bytes of the whole character after the sign, as an escaped character may
            // be several bytes long: "¥" takes two, so "\\¥" moves on by three. At the end of the
            // code there is none, and the step is 1. For "*", the fill character is passed over
            // and nothing is shown.
            std::size_t n = i + 1 < code.size() ? utf8_length(code[i + 1]) : 0;
            if (c == '\\')
                add_literal(s, code.substr(i + 1, n));
            else if (c == '_')
                add_literal(s, " ");  // room as wide as the next character
            i += 1 + n;
        } else if (c == '[') {
            std::size_t end = after_bracket(code, i);
            std::string_view inside = code.substr(i + 1, end - i - 1);
            if (!inside.empty() && inside.back() == ']')
                inside.remove_suffix(1);
            read_bracket(s, inside);
            i = end;
        } else if (starts_with_nocase(code, i, "general")) {
            add(s, Type::general);
            i += 7;
        } else if (starts_with_nocase(code, i, "am/pm")) {
            add(s, Type::am_pm);
            // The spelling is kept for render_date, which writes one letter for "A/P" and the full
            // form otherwise. has_am_pm puts the hours of the whole section on the 12-hour clock,
            // even those standing before this token.
            s.tokens.back().text = "AM/PM";
            s.has_am_pm = true;
            i += 5;
        } else if (starts_with_nocase(code, i, "a/p")) {
            add(s, Type::am_pm);
            s.tokens.back().text = "A/P";
            s.has_am_pm = true;
            i += 3;
        } else if (c == '0' || c == '#' || c == '?') {
            add(s, Type::digit, c);
            ++i;
        } else if (c == '.') {
            add(s, Type::point);
            ++i;
        } else if (c == ',') {
            add(s, Type::comma);
            ++i;
        } else if (c == '%') {
            add(s, Type::percent);
            ++i;
        } else if (c == '/') {
            add(s, Type::slash);
            ++i;
        } else if (l == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            // Only an "e" with a sign right behind it is an exponent; without one it falls through
            // to the era year below.
            add(s, Type::exponent, code[i + 1]);
            i += 2;
        } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's' || l == 'e' || l == 'g' ||
                   (l == 'a' && starts_with_nocase(code, i, "aaa"))) {
            // The length of the run selects the form, whatever the case of its letters: "d" and
            // "dd" are the day, "ddd" and longer the weekday. An "a" gets here only as "aaa" or
            // longer; a shorter one becomes a literal.
            std::size_t run = i;
            while (run < code.size() && lower(code[run]) == l)
                ++run;
            std::size_t width = run - i;
            Type type = l == 'y'   ? Type::year
                        : l == 'm' ? Type::month
                        : l == 'd' ? (width >= 3 ? Type::weekday : Type::day)
                        : l == 'h' ? Type::hour
                        : l == 's' ? Type::second
                        : l == 'e' ? Type::era_year
                        : l == 'g' ? Type::era_name
                                   : Type::weekday_ja;
            add(s, type, 0, width);
            i = run;
        } else if (c == '@') {
            ++i;  // a text's place; numbers leave it empty
        } else {
            // Copies the character whole, so that a multi-byte one is not split between tokens.
            std::size_t n = utf8_length(c);
            add_literal(s, code.substr(i, n));
            i += n;
        }
    }

    // Has to come before the rewriting below, which is for date sections only; in a number section
    // the same signs must stay placeholders.
    s.is_date = std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) { return is_date_token(t.type); });
    if (!s.is_date)
        return s;
    // In a date or time, "ss.00" shows fractions of a second; other number signs are text.
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < s.tokens.size(); ++i) {
        Token& t = s.tokens[i];
        if (t.type == Type::point && i + 1 < s.tokens.size() && s.tokens[i + 1].type == Type::digit &&
            s.tokens[i + 1].placeholder == '0') {
            // Folds the point and the zeros behind it into one token: "mm:ss.0" ends in a
            // subsecond token of width 1. Zeros past the third are consumed but not shown, which
            // limits render_date to milliseconds.
            std::size_t width = 0;
            while (i + 1 < s.tokens.size() && s.tokens[i + 1].type == Type::digit && s.tokens[i + 1].placeholder == '0') {
                ++width;
                ++i;
            }
            Token sub;
            sub.type = Type::subsecond;
            sub.width = static_cast<std::uint8_t>(std::min<std::size_t>(width, 3));
            tokens.push_back(std::move(sub));
            continue;
        }
        // Number signs get their own character as text and go on to become literals below. For the
        // other types, the `continue` in the default case goes to the next token of the
        // surrounding loop with the type kept.
        switch (t.type) {
        case Type::digit: t.text = std::string(1, t.placeholder); break;
        case Type::point: t.text = "."; break;
        case Type::comma: t.text = ","; break;
        case Type::percent: t.text = "%"; break;
        case Type::slash: t.text = "/"; break;
        case Type::exponent: t.text = std::string("E") + t.placeholder; break;
        default: tokens.push_back(std::move(t)); continue;
        }
        t.type = Type::literal;
        tokens.push_back(std::move(t));
    }
    // "m" is the minute right after an hour or right before a second, else the month.
    auto time_neighbour = [&](std::size_t from, int step) -> const Token* {
        // Steps over literals, so that the ":" in "h:mm" does not hide the hour. The index is
        // signed because the walk to the left ends at -1. The pointer returned points into
        // `tokens`, which must not change size while it is in use.
        for (auto i = static_cast<std::ptrdiff_t>(from) + step; i >= 0 && i < static_cast<std::ptrdiff_t>(tokens.size());
             i += step) {
            if (tokens[static_cast<std::size_t>(i)].type != Type::literal)
                return &tokens[static_cast<std::size_t>(i)];
        }
        return nullptr;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type != Type::month)
            continue;
        // In "yyyy/m/d h:mm" the first m has year and day as neighbours and stays a month, while
        // the second has the hour before it. In "mm:ss" the second after it decides.
        const Token* before = time_neighbour(i, -1);
        const Token* after = time_neighbour(i, 1);
        if ((before && (before->type == Type::hour || before->type == Type::elapsed_hours)) ||
            (after && (after->type == Type::second || after->type == Type::elapsed_seconds)))
            tokens[i].type = Type::minute;
    }
    s.tokens = std::move(tokens);
    return s;
}

// Splits at the same semicolons that first_section stops at. There is at least one section, even
// for an empty code, and "0;" gives "0" and an empty one, through which negative numbers show as
// nothing. The pieces point into `code`.
std::vector<std::string_view> split_sections(std::string_view code)
{
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    for (std::size_t i = 0; i < code.size();) {
        switch (code[i]) {
        case '"': i = after_quote(code, i); break;
        case '[': i = after_bracket(code, i); break;
        case '\\':
        case '_':
        case '*': i += 2; break;
        case ';':
            sections.push_back(code.substr(start, i - start));
            start = ++i;
            break;
        default: ++i;
        }
    }
    sections.push_back(code.substr(std::min(start, code.size())));
    return sections;
}

bool matches(const Section& s, double v)
{
    const std::string& op = s.condition_op;
    double c = s.condition_value;
    if (op == "<")
        return v < c;
    if (op == "<=")
        return v <= c;
    if (op == ">")
        return v > c;
    if (op == ">=")
        return v >= c;
    if (op == "<>")
        return v != c;
    // What is left is "=", compared exactly, without any tolerance.
    return v == c;
}

// `v` (not negative) rounded half away from zero at `places` decimals, after rounding to the 15
// significant digits spreadsheet programs keep: the whole part's digits without leading zeros
// ("" for 0) and exactly `places` fraction digits.
void decimal_parts(double v, int places, std::string& whole, std::string& fraction)
{
    whole.clear();
    // Set first, so that zero, NaN and infinity leave with an empty whole part and a fraction of
    // zeros.
    fraction.assign(static_cast<std::size_t>(places), '0');
    if (!(v > 0) || !std::isfinite(v))
        return;
    std::array<char, 40> buf{};
    // One digit before the point and 14 after it make the 15 significant digits:
    // 0.30000000000000004 becomes 3.00000000000000e-01.
    auto result = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, 14);
    std::string_view text(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
    auto e = text.find('e');
    int exponent = 0;
    // from_chars takes a minus sign but no plus, so "+" is stepped over and "-" is left for it to
    // read.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    std::string digits;
    digits += text[0];
    digits.append(text.substr(2, e - 2));
    int point = exponent + 1;  // digits before the decimal point
    // A number below 0.1 gets the zeros behind its point as digits: 0.05 has exponent -2, so
    // `point` is -1, one zero goes in front and the digits read "05…" with the point before them.
    if (point <= 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    const auto keep = static_cast<std::size_t>(point + places);
    if (keep < digits.size()) {
        // Rounds on the decimal digits, not on the binary value: 1.005 at two places has the
        // digits 1005…, the fourth is a 5, and the result is 1.01, although the double itself lies
        // slightly below 1.005.
        bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            // Every digit kept was a 9, or none was kept, so the number grows by one digit: 9.99
            // at one place goes from "99" to "100" with the point after two digits, giving 10.0.
            // In the same way 0.5 at no places becomes 1.
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            } else {
                ++digits[i - 1];
            }
        }
    } else {
        // Places beyond the 15 digits are filled with zeros, as for the tail of 1e20.
        digits.append(keep - digits.size(), '0');
    }
    whole = digits.substr(0, static_cast<std::size_t>(point));
    fraction = digits.substr(static_cast<std::size_t>(point));
    std::size_t first = whole.find_first_not_of('0');
    whole.erase(0, first == std::string::npos ? whole.size() : first);
}

// Digits into integer placeholders: right-aligned, the leftmost placeholder taking any excess,
// with a thousands separator every three digits when `grouping`.
class WholeDigits {
public:
    WholeDigits(std::string digits, std::size_t placeholders, bool grouping)
        : digits_(std::move(digits)), count_(placeholders), grouping_(grouping)
    {
    }

    // The text of integer placeholder `index` (0 = leftmost) of type `placeholder`.
    void emit(std::string& out, std::size_t index, char placeholder) const
    {
        // The decimal position this placeholder stands for, 0 being the units. Callers go through
        // the placeholders from left to right. For 1234567 in "#,##0", the first of four
        // placeholders writes "1,234," and the other three write 5, 6 and 7.
        const std::size_t from_right = count_ - 1 - index;
        const std::size_t n = digits_.size();
        if (index == 0 && n > count_) {
            for (std::size_t p = n - 1; p >= count_; --p)
                digit(out, digits_[n - 1 - p], p);
        }
        // Where the number has no digit left, "0" writes a zero, with its separator when grouping
        // (5 in "0,000" is "0,005"), "?" leaves a space and "#" writes nothing.
        if (from_right < n)
            digit(out, digits_[n - 1 - from_right], from_right);
        else if (placeholder == '0')
            digit(out, '0', from_right);
        else if (placeholder == '?')
            out += ' ';
    }

private:
    void digit(std::string& out, char d, std::size_t position) const
    {
        out += d;
        // The separator follows the digit at position 3, 6 and so on, so none comes after the
        // units.
        if (grouping_ && position > 0 && position % 3 == 0)
            out += ',';
    }

    std::string digits_;
    std::size_t count_;
    bool grouping_;
};

// Fraction digits into placeholders from the left; trailing zeros as the placeholders ask.
void emit_fraction_digit(std::string& out, const std::string& fraction, std::size_t index, char placeholder)
{
    // A zero counts as significant while a nonzero digit still follows: fraction "203" shows whole
    // in "0.0##", while "500" shows as "5", since both "#" are past the last nonzero digit.
    std::size_t last = fraction.find_last_not_of('0');
    bool significant = last != std::string::npos && index <= last;
    if (significant || placeholder == '0')
        out += index < fraction.size() ? fraction[index] : '0';
    else if (placeholder == '?')
        out += ' ';
}

// The best fraction num/den for `v` (0 <= v < 1 mostly) with den up to `max_den`, or exactly `fixed_den`.
std::pair<std::int64_t, std::int64_t> nearest_fraction(double v, std::int64_t max_den, std::int64_t fixed_den)
{
    if (!(v < 1e15))
        return {0, 1};  // past the digits a double holds: no fraction to show
    // A fixed denominator is kept as it is, without reducing: 0.5 in sixteenths is 8/16. 0 stands
    // for none given.
    if (fixed_den > 0)
        return {std::llround(v * static_cast<double>(fixed_den)), fixed_den};
    std::int64_t best_num = std::llround(v), best_den = 1;
    double best_error = std::fabs(v - static_cast<double>(best_num));
    // Tries the denominators in rising order and takes one only if it is clearly closer, so the
    // smallest of equal fractions wins: for 0.333 up to 9, 1/3 is found and 2/6 and 3/9 do not
    // replace it. The margin of 1e-12 keeps rounding noise from counting as an improvement.
    for (std::int64_t den = 2; den <= max_den && best_error > 1e-12; ++den) {
        std::int64_t num = std::llround(v * static_cast<double>(den));
        double error = std::fabs(v - static_cast<double>(num) / static_cast<double>(den));
        if (error < best_error - 1e-12) {
            best_error = error;
            best_num = num;
            best_den = den;
        }
    }
    return {best_num, best_den};
}

void append_padded_text(std::string& out, const std::string& digits, std::size_t width, char placeholder, bool left)
{
    std::string pad;
    if (digits.size() < width && placeholder != '#')
        pad.assign(width - digits.size(), placeholder == '0' ? '0' : ' ');
    if (left)
        out += pad + digits;
    else
        out += digits + pad;
}

// `v` must not be negative; render passes the magnitude and puts the sign in front afterwards. The
// work runs in a fixed order: find the parts of the pattern, sort out the commas, scale the value,
// compute its digits, and only then walk the tokens to write them.
std::string render_number(const Section& s, double v)
{
    const auto& tokens = s.tokens;
    // An index equal to tokens.size() means that the pattern has no such part; the tests below
    // rely on that.
    std::size_t point = tokens.size(), exponent = tokens.size(), slash = tokens.size();
    int percents = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Type t = tokens[i].type;
        if (t == Type::point && point == tokens.size() && exponent == tokens.size())
            point = i;
        else if (t == Type::exponent && exponent == tokens.size())
            exponent = i;
        else if (t == Type::slash && slash == tokens.size())
            slash = i;
        else if (t == Type::percent)
            ++percents;
    }
    if (exponent != tokens.size() || point != tokens.size())
        slash = tokens.size();  // a slash beside a decimal point or exponent is text
    const std::size_t number_end = std::min({point, exponent, slash});

    // Placeholders of the whole part (before the point, exponent or slash).
    std::vector<std::size_t> whole_at;
    for (std::size_t i = 0; i < number_end; ++i) {
        if (tokens[i].type == Type::digit)
            whole_at.push_back(i);
    }
    // Fractions: the placeholders right before the slash are the numerator's.
    std::size_t numerator_begin = slash;
    // In "# ?/?" the "?" before the slash is the numerator's and only "#" is left for the whole
    // part. "?/?" leaves no whole part at all, and 1.5 is then shown as 3/2.
    if (slash != tokens.size()) {
        while (numerator_begin > 0 && tokens[numerator_begin - 1].type == Type::digit)
            --numerator_begin;
        while (!whole_at.empty() && whole_at.back() >= numerator_begin)
            whole_at.pop_back();
    }
    const std::size_t whole_end = whole_at.empty() ? 0 : whole_at.back() + 1;
    // Commas: between whole placeholders they group; right after the last one they scale by 1000.
    bool grouping = false;
    int scale = 0;
    std::vector<bool> comma_shown(tokens.size(), false);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type != Type::comma)
            continue;
        // "#,##0" has its comma between placeholders and groups. In "0,," both commas follow the
        // last placeholder, so 12345678 is divided by a million and shows as 12. A comma that does
        // neither is marked to be shown.
        if (!whole_at.empty() && i > whole_at.front() && i < whole_end)
            grouping = true;
        else if (!whole_at.empty() && i >= whole_end && i < number_end &&
                 std::all_of(tokens.begin() + static_cast<std::ptrdiff_t>(whole_end),
                             tokens.begin() + static_cast<std::ptrdiff_t>(i),
                             [](const Token& t) { return t.type == Type::comma; }))
            ++scale;
        else
            comma_shown[i] = true;
    }
    // Scaling has to come before rounding: 0.125 in "0%" becomes 12.5 first and then shows as 13%.
    for (int i = 0; i < percents; ++i)
        v *= 100;
    for (int i = 0; i < scale; ++i)
        v /= 1000;

    int places = 0;
    // Only the placeholders between the point and the exponent count as decimals; this count is
    // where decimal_parts rounds.
    for (std::size_t i = point + 1; i < std::min(exponent, tokens.size()) && point != tokens.size(); ++i) {
        if (tokens[i].type == Type::digit)
            ++places;
    }

    std::string whole, fraction;
    int exp_value = 0;
    std::int64_t numerator = 0, denominator = 1;
    if (exponent != tokens.size()) {
        const auto m = static_cast<int>(std::max<std::size_t>(whole_at.size(), 1));
        // Several whole placeholders beginning with "#" hold the exponent to multiples of their
        // count: 12345 in "##0.0E+0" has magnitude 4, which goes down to 3, and shows as 12.3E+3.
        // Otherwise the placeholders are filled: "00.0E+0" also takes 3, as 4 less 1.
        const bool engineering = m > 1 && tokens[whole_at.front()].placeholder == '#';
        if (v > 0) {
            int magnitude = static_cast<int>(std::floor(std::log10(v)));
            // The division is made in floating point and floored, as integer division would round
            // a negative magnitude towards zero: -1 with three placeholders has to give -3, so
            // that 0.5 shows as 500 thousandths.
            exp_value = engineering ? static_cast<int>(std::floor(static_cast<double>(magnitude) / m)) * m
                                    : magnitude - (m - 1);
            // Rounding can add a digit: 9.996 in "0.00E+00" rounds to 10.00, one digit too many,
            // so the exponent goes up by one and the second pass gives 1.00E+01.
            for (int attempt = 0; attempt < 2; ++attempt) {
                decimal_parts(v / std::pow(10.0, exp_value), places, whole, fraction);
                if (static_cast<int>(whole.size()) <= (engineering ? m : m))
                    break;
                exp_value += engineering ? m : 1;
            }
        } else {
            decimal_parts(0, places, whole, fraction);
        }
    } else if (slash != tokens.size()) {
        std::size_t den_width = 0;
        std::string fixed;
        for (std::size_t i = slash + 1; i < tokens.size(); ++i) {
            if (tokens[i].type == Type::digit && fixed.empty())
                ++den_width;
            else if (tokens[i].type == Type::literal && tokens[i].text.size() == 1 && tokens[i].text[0] >= '0' &&
                     tokens[i].text[0] <= '9' && den_width == 0)
                fixed += tokens[i].text;
            else
                break;
        }
        double rest = v;
        double whole_value = 0;
        // The whole part is split off only when the pattern has a place for it; otherwise the
        // numerator carries all of the value.
        if (!whole_at.empty()) {
            whole_value = std::floor(v);
            rest = v - whole_value;
        }
        // Four digits at most, which limits the search in nearest_fraction to denominators up to
        // 9999.
        std::int64_t max_den = 1;
        for (std::size_t i = 0; i < std::min<std::size_t>(den_width, 4); ++i)
            max_den *= 10;
        std::int64_t fixed_den = 0;
        // Nine digits fit the type with room to spare. With no literal digits, from_chars reads
        // nothing and leaves 0, which makes nearest_fraction search.
        if (fixed.size() <= 9)
            std::from_chars(fixed.data(), fixed.data() + fixed.size(), fixed_den);
        auto [num, den] = nearest_fraction(rest, std::max<std::int64_t>(max_den - 1, 1), fixed_den);
        // The fraction has rounded up to one: 1.99 in "# ?/?" finds 1/1 for the rest, and is shown
        // as 2 with no fraction.
        if (!whole_at.empty() && num == den) {
            whole_value += 1;
            num = 0;
        }
        numerator = num;
        denominator = den;
        decimal_parts(whole_value, 0, whole, fraction);
    } else {
        decimal_parts(v, places, whole, fraction);
    }

    std::string out;
    WholeDigits whole_digits(whole, whole_at.size(), grouping);
    std::size_t whole_index = 0, fraction_index = 0;
    // A fraction of zero turns into spaces as wide as its pattern, which keeps a column lined up.
    // Without a whole part there would be nothing to see, so "?/?" shows 0 as 0/1.
    const bool empty_fraction = slash != tokens.size() && numerator == 0 && !whole_at.empty();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // The whole fraction is written in one go when its first token is reached. If nothing
        // stands before the slash as a numerator placeholder, that first token is the slash
        // itself.
        if (i == numerator_begin && slash != tokens.size()) {
            // The numerator, the slash and the denominator, in place of their placeholders.
            const std::size_t num_width = slash - numerator_begin;
            std::size_t den_end = slash + 1;
            while (den_end < tokens.size() &&
                   (tokens[den_end].type == Type::digit ||
                    (tokens[den_end].type == Type::literal && tokens[den_end].text.size() == 1 &&
                     tokens[den_end].text[0] >= '0' && tokens[den_end].text[0] <= '9')))
                ++den_end;
            const std::size_t den_width = den_end - slash - 1;
            if (empty_fraction) {
                out.append(num_width + 1 + den_width, ' ');
            } else {
                append_padded_text(out, std::to_string(numerator), num_width,
                                   num_width ? tokens[numerator_begin].placeholder : '#', true);
                out += '/';
                append_padded_text(out, std::to_string(denominator), den_width,
                                   slash + 1 < tokens.size() && tokens[slash + 1].type == Type::digit
                                       ? tokens[slash + 1].placeholder
                                       : '#',
                                   false);
            }
            // Goes to the last token of the denominator, as the loop's own increment then steps
            // past it.
            i = den_end - 1;
            continue;
        }
        switch (t.type) {
        case Type::literal: out += t.text; break;
        case Type::general: out += format_number(v); break;
        case Type::percent: out += '%'; break;
        case Type::comma:
            if (comma_shown[i])
                out += ',';
            break;
        case Type::point:
            if (whole_at.empty() && i == point)
                out += whole;  // ".00": the whole part still shows
            out += '.';
            break;
        case Type::slash:
            break;
        case Type::digit:
            // The whole placeholders come up in the order whole_at lists them, so one running
            // index is enough to match them; those after the point count separately from the left.
            if (whole_index < whole_at.size() && whole_at[whole_index] == i) {
                whole_digits.emit(out, whole_index++, t.placeholder);
            } else if (point != tokens.size() && i > point && i < exponent) {
                emit_fraction_digit(out, fraction, fraction_index++, t.placeholder);
            }
            break;
        case Type::exponent: {
            out += 'E';
            if (exp_value < 0)
                out += '-';
            else if (t.placeholder == '+')
                out += '+';
            std::size_t width = 0;
            char pad = '0';
            // The placeholders behind the exponent are used up here and so never reach the digit
            // case. Their count is the least number of digits: exponent 4 in "E+00" is written
            // "04".
            while (i + 1 < tokens.size() && tokens[i + 1].type == Type::digit) {
                ++width;
                if (width == 1)
                    pad = tokens[i + 1].placeholder;
                ++i;
            }
            append_padded_text(out, std::to_string(std::abs(exp_value)), width, pad == '#' ? '#' : '0', true);
            break;
        }
        default: break;
        }
    }
    return out;
}

const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Begins with Sunday, as do the Japanese names below, because render_date counts weekdays from 0
// for Sunday; all three tables are plain lookups by position.
const char* const weekday_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const weekday_names_ja[] = {"日", "月", "火", "水", "木", "金", "土"};

std::optional<std::string> render_date(const Section& s, double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 3'000'000.0)
        return std::nullopt;
    // The widest subsecond token sets the unit the serial is rounded to; without one that is the
    // whole second.
    int sub_width = 0;
    for (const Token& t : s.tokens) {
        if (t.type == Type::subsecond)
            sub_width = std::max<int>(sub_width, t.width);
    }
    std::int64_t per_second = 1;
    for (int i = 0; i < sub_width; ++i)
        per_second *= 10;
    const std::int64_t per_day = 86'400 * per_second;
    // Rounds once, in the smallest unit shown, and takes every field from the result, so that
    // carries agree. In "mm:ss.0" the unit is a tenth: 0.00001 days is 8.64 tenths, rounds to 9
    // and shows as "00:00.9".
    const auto units = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(per_day)));
    const std::int64_t day = units / per_day;
    const std::int64_t seconds = units / per_second;  // since serial 0
    const std::int64_t second_of_day = seconds % 86'400;
    const std::int64_t sub = units % per_second;
    auto date = civil_date(day, date1904);
    if (!date)
        return std::nullopt;
    int weekday = 0;  // 0 = Sunday
    if (!date1904) {
        // Counted from the serial, as the 29 February 1900 that civil_date returns is no date for
        // the calendar library. Serial 1 gives 0, a Sunday; from serial 61, a Thursday, the count
        // agrees with the real calendar.
        weekday = static_cast<int>((day + 6) % 7);  // the 1900 system counts its 29 February
    } else {
        using namespace std::chrono;
        weekday = static_cast<int>(
            std::chrono::weekday{sys_days{std::chrono::year{date->year} / date->month / date->day}}.c_encoding());
    }
    std::optional<JapaneseEra> era;
    auto era_of_date = [&]() -> const JapaneseEra& {
        // Looked up at the first era token and kept for the next one, so formats without an era do
        // not pay for it.
        if (!era)
            era = japanese_era(date->year, date->month, date->day);
        return *era;
    };

    std::int64_t hour = second_of_day / 3600;
    const bool pm = hour >= 12;
    // `pm` is taken from the 24-hour value above, before it is reduced here. Hours 0 and 12 both
    // show as 12, and 13 as 1.
    if (s.has_am_pm) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    std::string out;
    out.reserve(24);
    for (const Token& t : s.tokens) {
        switch (t.type) {
        case Type::literal: out += t.text; break;
        case Type::year:
            if (t.width <= 2)
                append_padded(out, date->year % 100, 2);
            else
                append_padded(out, date->year, 4);
            break;
        case Type::month:
            // One or two letters give the number. Longer runs give names: "mmm" is "Jan", "mmmm"
            // "January" and "mmmmm" "J". In a Japanese section the first two give the number with
            // 月 and the third the number alone.
            if (t.width <= 2) {
                append_padded(out, date->month, t.width);
            } else if (s.japanese) {
                append_padded(out, date->month, 1);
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
        // The width is 1 or 2 here, as parse_section makes longer runs of "d" a weekday.
        case Type::day: append_padded(out, date->day, t.width); break;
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
        case Type::hour: append_padded(out, hour, std::min<int>(t.width, 2)); break;
        case Type::minute: append_padded(out, second_of_day / 60 % 60, std::min<int>(t.width, 2)); break;
        case Type::second: append_padded(out, second_of_day % 60, std::min<int>(t.width, 2)); break;
        case Type::subsecond: {
            out += '.';
            std::int64_t value = sub;
            // A token narrower than the widest one drops the digits it has no room for: 123
            // thousandths at width 1 is 1.
            for (int i = t.width; i < sub_width; ++i)
                value /= 10;
            append_padded(out, value, t.width);
            break;
        }
        case Type::am_pm:
            if (t.text == "A/P")
                out += pm ? 'P' : 'A';
            else if (s.japanese)
                out += pm ? "午後" : "午前";
            else
                out += pm ? "PM" : "AM";
            break;
        // Elapsed units count from serial 0 and do not start again at midnight: 1.5 in "[h]:mm" is
        // 36:00. The minutes behind it still come from the time of day.
        case Type::elapsed_hours: append_padded(out, seconds / 3600, t.width); break;
        case Type::elapsed_minutes: append_padded(out, seconds / 60, t.width); break;
        case Type::elapsed_seconds: append_padded(out, seconds, t.width); break;
        case Type::era_name: {
            const JapaneseEra& e = era_of_date();
            // One "g" takes the era's initial, two the first character of its name, measured in
            // UTF-8 bytes so that it is not cut apart, and three or more the whole name.
            if (t.width == 1)
                out += e.initial;
            else if (t.width == 2)
                out += e.name.substr(0, e.name.empty() ? 0 : utf8_length(e.name[0]));
            else
                out += e.name;
            break;
        }
        case Type::era_year: append_padded(out, era_of_date().year, std::min<int>(t.width, 2)); break;
        default: break;
        }
    }
    return out;
}

}  // namespace

std::string_view builtin_format_code(unsigned id)
{
    // The built-in number formats of the Japanese (ja-JP) locale, as the Office Open XML standard
    // ECMA-376 lists them (SpreadsheetML styles, section 18.8.30 "numFmt", the ja-JP list) and
    // Japanese-locale spreadsheet programs show them: 14 and 22 as "yyyy/m/d", the yen formats
    // 5-8, and the era and kanji date formats 27-36 and 50-58. Ids it leaves out show as General.
    switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    // The second section writes its own minus sign, as render passes it the bare magnitude: -5
    // shows as "¥-5".
    case 5: return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6: return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7: return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8: return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/??";
    case 14: return "yyyy/m/d";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "yyyy/m/d h:mm";
    case 27: case 36: case 50: case 57: return "[$-411]ge.m.d";
    case 28: case 29: case 51: case 54: case 58: return "[$-411]ggge\"年\"m\"月\"d\"日\"";
    case 30: return "m/d/yy";
    case 31: return "yyyy\"年\"m\"月\"d\"日\"";
    case 32: return "h\"時\"mm\"分\"";
    case 33: return "h\"時\"mm\"分\"ss\"秒\"";
    case 34: case 52: case 55: return "yyyy\"年\"m\"月\"";
    case 35: case 53: case 56: return "m\"月\"d\"日\"";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    // NumberFormat::parse takes this empty code as General.
    default: return {};
    }
}

NumberFormat NumberFormat::parse(std::string_view code)
{
    NumberFormat format;
    std::string_view trimmed = code;
    // The trimmed copy serves only to recognise General. The sections are parsed from the code as
    // given, where spaces at either end are text to show.
    while (!trimmed.empty() && trimmed.front() == ' ')
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.remove_suffix(1);
    // The length test lets through only the bare word; a code such as "General\"円\"" goes on to be
    // parsed, and its section mixes a general token with text.
    format.general_ = trimmed.empty() || trimmed == "@" ||
                      (trimmed.size() == 7 && starts_with_nocase(trimmed, 0, "general"));
    if (format.general_)
        return format;
    format.kind_ = classify_format_code(code);
    // The tokens hold copies of their text, so `code` need not outlive the call.
    for (std::string_view section : split_sections(code))
        format.sections_.push_back(parse_section(section));
    return format;
}

std::optional<std::string> NumberFormat::render(double value, bool date1904) const
{
    if (general_ || sections_.empty() || !std::isfinite(value))
        return format_number(value);
    const Section* chosen = nullptr;
    bool minus = false;
    const bool conditional = std::any_of(sections_.begin(), sections_.end(),
                                         [](const Section& s) { return s.has_condition; });
    const std::size_t numeric = std::min<std::size_t>(sections_.size(), 3);  // a fourth is for texts
    if (conditional) {
        // The first section that fits wins, and one without a condition takes any value: with
        // "[>=100]0;0.0", 250 shows as "250" and 12.34 as "12.3".
        for (std::size_t i = 0; i < numeric && !chosen; ++i) {
            const Section& s = sections_[i];
            if (s.has_condition ? matches(s, value) : true)
                chosen = &s;
        }
        if (!chosen)
            return std::string();
        // A section made for negative numbers shows them without their sign.
        const bool for_negatives = chosen->has_condition && (chosen->condition_op == "<" || chosen->condition_op == "<=") &&
                                   chosen->condition_value <= 0;
        const bool second_without_condition = chosen == &sections_.front() + 1 && !chosen->has_condition;
        minus = value < 0 && !for_negatives && !second_without_condition;
    } else if (numeric == 1 || value > 0 || (numeric == 2 && value == 0)) {
        // With a single section, all values come here and negatives get a minus sign in front.
        // With two, zero comes here as well.
        chosen = &sections_[0];
        minus = value < 0;
    } else if (value < 0) {
        // No sign is added, as this section shows negatives in its own way: "0;(0)" shows -5 as
        // "(5)".
        chosen = &sections_[1];
    } else {
        // Only an exact zero gets here; 0.001 uses the first section, even where it rounds to 0
        // there.
        chosen = &sections_[2];
    }
    // Gets the value with its sign, so that render_date can refuse a negative serial with nullopt.
    if (chosen->is_date)
        return render_date(*chosen, value, date1904);
    std::string text = render_number(*chosen, std::fabs(value));
    // A number that rounds to zero shows no sign.
    if (minus && text.find_first_of("123456789") != std::string::npos)
        text.insert(0, 1, '-');
    return text;
}

}  // namespace xlsx
