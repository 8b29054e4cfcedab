#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/number_format.h"

// A number format code as the parser leaves it for the renderers: sections of tokens, and for a
// number section where its parts stand. Not part of the library's interface.
namespace xlsx::format_code {

enum class Type : std::uint8_t {
    literal, digit, point, exponent, fraction, general, text,
    comma, percent, slash,  // as written; the parser resolves them and leaves none
    year, month, day, weekday, weekday_ja, hour, minute, second, subsecond, am_pm,
    elapsed_hours, elapsed_minutes, elapsed_seconds, era_name, era_year,
};

inline bool is_date_token(Type t)
{
    return t >= Type::year;
}

struct Token {
    Type type = Type::literal;
    char placeholder = 0;    // '0', '#' or '?' of a digit; '+' or '-' of an exponent
    std::uint8_t width = 0;  // letters of a date or time code ("yyyy": 4)
    std::string text;        // a literal's text; "AM/PM", "am/pm", "A/P" or "a/p"
};

// How digits are written: as they are, or as [DBNum1], [DBNum2] and [DBNum3] ask in Japanese;
// or in kanji digit by digit ("一二三"), as a locale tag's native digits may ask.
enum class Numerals : std::uint8_t { arabic, kanji, formal_kanji, full_width, kanji_digits };

enum class Condition : std::uint8_t { none, less, less_equal, greater, greater_equal, equal, not_equal };

// Where a number section's parts stand, as token indexes; `none` for a part it lacks.
struct NumberLayout {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> whole;  // the whole part's placeholders, left to right
    std::size_t point = none;        // the decimal point
    int places = 0;                  // placeholders after the point
    std::size_t exponent = none;     // "E+" or "E-", its digits' placeholders following it
    std::size_t fraction = none;     // the fraction token, standing for numerator "/" denominator
    bool grouping = false;           // a thousands separator every three digits
    int scale = 0;                   // commas that divide by 1000 each
    int percents = 0;                // each multiplies by 100
};

// One fraction: the numerator's and denominator's placeholders, or a denominator written out.
struct FractionLayout {
    std::string numerator;    // its placeholders, "??"
    std::string denominator;  // its placeholders, "??"; empty for a fixed one
    std::int64_t fixed_denominator = 0;
};

struct Section {
    std::vector<Token> tokens;
    bool is_date = false;
    bool is_text = false;    // holds "@", the place of a text
    bool japanese = false;   // a Japanese locale tag: month, weekday and AM/PM names in Japanese
    bool gannen = false;     // the first year of an era as 元
    bool has_am_pm = false;
    Numerals numerals = Numerals::arabic;
    Condition condition = Condition::none;
    double condition_value = 0;
    NumberLayout number;
    FractionLayout fraction;
};

struct FormatCode {
    bool general = true;
    NumberKind kind = NumberKind::plain;
    std::vector<Section> numeric;  // up to three: positive, negative, zero (or by condition)
    std::vector<Section> text;     // the section for texts, when there is one
};

// Parses a whole code; never fails: what it cannot read shows as text.
FormatCode parse_format_code(std::string_view code);

// One section's tokens as written, the marks (comma, percent, slash) not yet resolved; where a
// bracket asks for the system's long date or time, that format's tokens.
Section lex_section(std::string_view code);

// Helpers of the parser and classifier, on the code's ASCII letters.
inline char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool starts_with_nocase(std::string_view text, std::size_t pos, std::string_view word)
{
    if (pos > text.size() || text.size() - pos < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(text[pos + i]) != word[i])
            return false;
    }
    return true;
}

// Index just past the "]" closing the bracket that opens at `pos`, or the end of the text.
inline std::size_t after_bracket(std::string_view code, std::size_t pos)
{
    auto close = code.find(']', pos + 1);
    return close == std::string_view::npos ? code.size() : close + 1;
}

// Index just past the '"' closing the quote that opens at `pos`, or the end of the text.
inline std::size_t after_quote(std::string_view code, std::size_t pos)
{
    auto close = code.find('"', pos + 1);
    return close == std::string_view::npos ? code.size() : close + 1;
}

// The code's sections, split at the semicolons outside quotes, brackets and escapes.
std::vector<std::string_view> split_sections(std::string_view code);

// "[h]", "[mm]", "[ss]": elapsed time; the unit letter, or 0 for any other bracket.
char elapsed_unit(std::string_view inside);

// Bytes of the UTF-8 sequence that `lead` begins.
std::size_t utf8_length(char lead);

}  // namespace xlsx::format_code
