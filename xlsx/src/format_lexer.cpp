#include <algorithm>
#include <charconv>
#include <optional>

#include "format_code.h"

// Reads a section of a number format code into tokens as written: literals, placeholders and
// marks, date and time codes, and what brackets ask for.
namespace xlsx::format_code {

namespace {

constexpr Type comma = Type::comma;
constexpr Type percent = Type::percent;
constexpr Type slash = Type::slash;

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

void add_literal(Section& s, std::string_view text)
{
    if (text.empty())
        return;
    if (!s.tokens.empty() && s.tokens.back().type == Type::literal) {
        s.tokens.back().text += text;
        return;
    }
    Token t;
    t.type = Type::literal;
    t.text = std::string(text);
    s.tokens.push_back(std::move(t));
}

void add(Section& s, Type type, char placeholder = 0, std::size_t width = 0, std::string text = {})
{
    Token t;
    t.type = type;
    t.placeholder = placeholder;
    t.width = static_cast<std::uint8_t>(std::min<std::size_t>(width, 255));
    t.text = std::move(text);
    s.tokens.push_back(std::move(t));
}

// "411", "0411", "F0411" (low 16 bits), "ja-JP", "ja": a Japanese locale.
bool is_japanese_locale(std::string_view tag)
{
    if (starts_with_nocase(tag, 0, "ja"))
        return tag.size() == 2 || tag[2] == '-' || tag[2] == '_';
    unsigned long id = 0;
    auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), id, 16);
    return ec == std::errc() && end == tag.data() + tag.size() && (id & 0xFFFF) == 0x411;
}

// The digits a locale tag of eight hex digits asks for in its first two ("1B030411": 0x1B),
// as LibreOffice writes them for Japanese: 1B as [DBNum1], 1C as [DBNum2], 1D as [DBNum3],
// 1E kanji digit by digit; nullopt for none of those.
std::optional<Numerals> native_digits(std::string_view tag)
{
    unsigned long id = 0;
    auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), id, 16);
    if (ec != std::errc() || end != tag.data() + tag.size() || tag.size() != 8 || (id & 0xFFFF) != 0x411)
        return std::nullopt;
    switch (id >> 24) {
    case 0x1B: return Numerals::kanji;
    case 0x1C: return Numerals::formal_kanji;
    case 0x1D: return Numerals::full_width;
    case 0x1E: return Numerals::kanji_digits;
    default: return std::nullopt;
    }
}

// The system's long date and time, which [$-F800] and [$-F400] ask for, as a Japanese system
// has them.
constexpr std::string_view system_long_date = "yyyy\"年\"m\"月\"d\"日\"";
constexpr std::string_view system_long_time = "h:mm:ss";

// What a bracket asks for beyond the section's tokens.
struct BracketNote {
    std::string_view system_code;  // the section is the system's date or time
};

void read_condition(Section& s, std::string_view inside)
{
    std::size_t op_end = 1;
    if (inside.size() > 1 && (inside[1] == '=' || inside[1] == '>'))
        op_end = 2;
    const std::string_view op = inside.substr(0, op_end);
    const std::string_view number = inside.substr(op_end);
    double value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size())
        return;
    s.condition = op == "<"    ? Condition::less
                  : op == "<=" ? Condition::less_equal
                  : op == ">"  ? Condition::greater
                  : op == ">=" ? Condition::greater_equal
                  : op == "<>" ? Condition::not_equal
                               : Condition::equal;
    s.condition_value = value;
}

void read_bracket(Section& s, std::string_view inside, BracketNote& note)
{
    if (char unit = elapsed_unit(inside)) {
        add(s, unit == 'h' ? Type::elapsed_hours : unit == 'm' ? Type::elapsed_minutes : Type::elapsed_seconds, 0,
            inside.size());
    } else if (!inside.empty() && inside[0] == '$') {
        // [$¥-411]: a currency symbol to show and a locale; [$-ja-JP]: a locale alone.
        std::string_view rest = inside.substr(1);
        auto dash = rest.find('-');
        add_literal(s, rest.substr(0, dash));
        if (dash == std::string_view::npos)
            return;
        std::string_view tag = rest.substr(dash + 1);
        tag = tag.substr(0, tag.find(','));  // ",80" and the like: options of the calendar
        if (starts_with_nocase(tag, 0, "f800") || starts_with_nocase(tag, 0, "x-sysdate"))
            note.system_code = system_long_date;
        else if (starts_with_nocase(tag, 0, "f400") || starts_with_nocase(tag, 0, "x-systime"))
            note.system_code = system_long_time;
        else if (is_japanese_locale(tag.substr(0, std::min(tag.find("-x-"), tag.size()))))
            s.japanese = true;
        if (auto numerals = native_digits(tag))
            s.numerals = *numerals;
        if (tag.find("-x-gannen") != std::string_view::npos)
            s.gannen = true;
    } else if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) {
        read_condition(s, inside);
    } else if (inside.size() == 6 && starts_with_nocase(inside, 0, "dbnum") && inside[5] >= '1' && inside[5] <= '3') {
        s.numerals = inside[5] == '1' ? Numerals::kanji : inside[5] == '2' ? Numerals::formal_kanji : Numerals::full_width;
    }
    // Colours ([Red], [Color10]) and other options show nothing.
}

// "text": the quoted text as a literal; the index past the closing quote.
std::size_t read_quoted(Section& s, std::string_view code, std::size_t i)
{
    const std::size_t end = after_quote(code, i);
    const std::size_t text_end = end > i + 1 && code[end - 1] == '"' ? end - 1 : end;
    add_literal(s, code.substr(i + 1, text_end - i - 1));
    return end;
}

// "\x" shows x, "_x" a space, "*x" nothing; the index past x.
std::size_t read_escaped(Section& s, std::string_view code, std::size_t i)
{
    const char c = code[i];
    const std::size_t n = i + 1 < code.size() ? utf8_length(code[i + 1]) : 0;
    if (c == '\\')
        add_literal(s, code.substr(i + 1, n));
    else if (c == '_')
        add_literal(s, " ");  // room as wide as the next character
    return i + 1 + n;         // a fill ("*-") has no width of its own in a text
}

// "[...]"; the index past the closing bracket.
std::size_t read_bracketed(Section& s, std::string_view code, std::size_t i, BracketNote& note)
{
    const std::size_t end = after_bracket(code, i);
    std::string_view inside = code.substr(i + 1, end - i - 1);
    if (!inside.empty() && inside.back() == ']')
        inside.remove_suffix(1);
    read_bracket(s, inside, note);
    return end;
}

// "AM/PM" or "A/P", kept as written for the case it shows in; the index past it.
std::size_t read_am_pm(Section& s, std::string_view code, std::size_t i)
{
    const std::size_t length = starts_with_nocase(code, i, "am/pm") ? 5 : 3;
    add(s, Type::am_pm, 0, 0, std::string(code.substr(i, length)));
    s.has_am_pm = true;
    return i + length;
}

// "/10": a denominator written out; "/??": the denominator's placeholders follow.
std::size_t read_slash(Section& s, std::string_view code, std::size_t i)
{
    std::size_t end = i + 1;
    if (end < code.size() && code[end] >= '1' && code[end] <= '9') {
        while (end < code.size() && is_ascii_digit(code[end]))
            ++end;
    }
    add(s, slash, 0, 0, std::string(code.substr(i + 1, end - i - 1)));
    return end;
}

// y, m, d, h, s, e (the era's year), g (the era's name) and "aaa" (the weekday in Japanese).
bool starts_date_code(std::string_view code, std::size_t i)
{
    const char l = lower(code[i]);
    return l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's' || l == 'e' || l == 'g' ||
           (l == 'a' && starts_with_nocase(code, i, "aaa"));
}

// A run of one date or time letter ("yyyy", "mmm"), its length the token's width; the index
// past it.
std::size_t read_date_code(Section& s, std::string_view code, std::size_t i)
{
    const char l = lower(code[i]);
    std::size_t run = i;
    while (run < code.size() && lower(code[run]) == l)
        ++run;
    const std::size_t width = run - i;
    const Type type = l == 'y'   ? Type::year
                      : l == 'm' ? Type::month
                      : l == 'd' ? (width >= 3 ? Type::weekday : Type::day)
                      : l == 'h' ? Type::hour
                      : l == 's' ? Type::second
                      : l == 'e' ? Type::era_year
                      : l == 'g' ? Type::era_name
                                 : Type::weekday_ja;
    add(s, type, 0, width);
    return run;
}

// The tokens of one section as written, before the layout is resolved.
void lex(Section& s, std::string_view code, BracketNote& note)
{
    for (std::size_t i = 0; i < code.size();) {
        const char c = code[i];
        if (c == '"') {
            i = read_quoted(s, code, i);
        } else if (c == '\\' || c == '_' || c == '*') {
            i = read_escaped(s, code, i);
        } else if (c == '[') {
            i = read_bracketed(s, code, i, note);
        } else if (starts_with_nocase(code, i, "general")) {
            add(s, Type::general);
            i += 7;
        } else if (starts_with_nocase(code, i, "am/pm") || starts_with_nocase(code, i, "a/p")) {
            i = read_am_pm(s, code, i);
        } else if (c == '0' || c == '#' || c == '?') {
            add(s, Type::digit, c);
            ++i;
        } else if (c == '.' || c == ',' || c == '%') {
            add(s, c == '.' ? Type::point : c == ',' ? comma : percent);
            ++i;
        } else if (c == '/') {
            i = read_slash(s, code, i);
        } else if (lower(c) == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            add(s, Type::exponent, code[i + 1]);
            i += 2;
        } else if (starts_date_code(code, i)) {
            i = read_date_code(s, code, i);
        } else if (c == '@') {
            add(s, Type::text);
            s.is_text = true;
            ++i;
        } else {
            const std::size_t n = utf8_length(c);
            add_literal(s, code.substr(i, n));
            i += n;
        }
    }
}

}  // namespace

Section lex_section(std::string_view code)
{
    Section s;
    BracketNote note;
    lex(s, code, note);
    if (!note.system_code.empty()) {
        // The system's format stands in for the section; its condition and numerals stay.
        Section system;
        BracketNote ignored;
        lex(system, note.system_code, ignored);
        system.condition = s.condition;
        system.condition_value = s.condition_value;
        system.numerals = s.numerals;
        system.japanese = true;
        s = std::move(system);
    }
    return s;
}

}  // namespace xlsx::format_code
