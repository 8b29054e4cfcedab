/*
 * Decides from a built-in id or a format code whether a number shows as a date, a time, both or
 * plain. A code is cut into sections, the first is reduced to a list of date and time letters, and
 * that list alone settles the kind. Both scans step over quoted and escaped text, so a semicolon
 * or letter there counts for nothing.
 */
#include <vector>

#include "format_code.h"
#include "xlsx/number_format.h"

// Which kind of value a format shows (a number, a date, a time), and the lexing the parser
// shares with it.
namespace xlsx {

namespace format_code {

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
        // The escaped character may itself be a semicolon, so it is skipped whole; at the end of
        // the code only the mark is.
        case '*': i += 1 + (i + 1 < code.size() ? utf8_length(code[i + 1]) : 0); break;
        case ';':
            sections.push_back(code.substr(start, i - start));
            start = ++i;
            break;
        default: ++i;
        }
    }
    // Runs even for an empty code, so there is at least one section and front() is valid; "0;"
    // gives "0" and an empty one.
    sections.push_back(code.substr(std::min(start, code.size())));
    return sections;
}

char elapsed_unit(std::string_view inside)
{
    if (inside.empty())
        return 0;
    char unit = lower(inside[0]);
    if (unit != 'h' && unit != 'm' && unit != 's')
        return 0;
    // Mixed letters are refused: "mm" gives m, "hm" gives 0.
    for (char c : inside) {
        if (lower(c) != unit)
            return 0;
    }
    return unit;
}

std::size_t utf8_length(char lead)
{
    // Where char is signed, a lead byte such as 0xE5 would be negative and pass as ASCII without
    // the cast.
    auto c = static_cast<unsigned char>(lead);
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    // A stray continuation byte counts as 1, so a scan still moves forward.
    return (c & 0xF8) == 0xF0 ? 4 : 1;
}

}  // namespace format_code

namespace {

using namespace format_code;

// The date and time codes of a section in order: one of y m d h s e g, 'a' for AM/PM, and
// 'H' 'M' 'S' for elapsed units.
std::vector<char> date_time_codes(std::string_view code)
{
    std::vector<char> codes;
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
                codes.push_back(static_cast<char>(unit - 'a' + 'A'));
            else if (starts_with_nocase(inside, 0, "$-f800") || starts_with_nocase(inside, 0, "$-x-sysdate"))
                codes.push_back('y');  // the system's long date
            else if (starts_with_nocase(inside, 0, "$-f400") || starts_with_nocase(inside, 0, "$-x-systime"))
                codes.push_back('h');  // the system's long time
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skips one byte after the mark; the remaining bytes of a multi-byte character are
            // above 0x7F and match no code letter.
            i += 2;
        } else if (starts_with_nocase(code, i, "general")) {
            // Otherwise its g and e would be taken for era codes and make the format a date.
            i += 7;
        } else if (starts_with_nocase(code, i, "am/pm")) {
            codes.push_back('a');
            i += 5;
        } else if (starts_with_nocase(code, i, "a/p")) {
            codes.push_back('a');
            i += 3;
        } else if (c == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            i += 2;  // scientific exponent, not the year
        } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's' || c == 'e' || c == 'g') {
            std::size_t run = i;
            while (run < code.size() && lower(code[run]) == c)
                ++run;
            // One entry per run, so "yyyy" yields a single y.
            codes.push_back(c);
            i = run;
        } else {
            ++i;
        }
    }
    return codes;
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
    // Later sections do not affect the kind. "yyyy/m/d h:mm" gives y m d h m: the first m stands
    // between y and d, so it is a month; the second follows h, so it is minutes, and the result is
    // date_time.
    std::vector<char> codes = date_time_codes(split_sections(code).front());
    bool has_date = false;
    bool has_time = false;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        switch (codes[i]) {
        case 'y': case 'd': case 'e': case 'g':
            has_date = true;
            break;
        case 'h': case 's': case 'a': case 'H': case 'M': case 'S':
            has_time = true;
            break;
        case 'm': {
            // Minutes right after an hour or right before a second; otherwise the month.
            bool after_hour = i > 0 && (codes[i - 1] == 'h' || codes[i - 1] == 'H');
            bool before_second = i + 1 < codes.size() && (codes[i + 1] == 's' || codes[i + 1] == 'S');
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

}  // namespace xlsx
