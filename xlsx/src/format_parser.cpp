#include <algorithm>
#include <charconv>

#include "format_code.h"

// Resolves what the lexer read into sections the renderers walk: which marks are digits of the
// whole part, decimal places, an exponent or a fraction, which commas group or scale.
namespace xlsx::format_code {

namespace {

constexpr Type comma = Type::comma;
constexpr Type percent = Type::percent;
constexpr Type slash = Type::slash;


// The written form of a mark that turns out to be text.
std::string text_of(const Token& t)
{
    if (t.type == Type::digit)
        return std::string(1, t.placeholder);
    if (t.type == Type::point)
        return ".";
    if (t.type == comma)
        return ",";
    if (t.type == percent)
        return "%";
    if (t.type == slash)
        return "/" + t.text;
    if (t.type == Type::exponent)
        return std::string("E") + t.placeholder;
    return t.text;
}

// Tokens with the marks that stand for nothing of their own turned into text, neighbours joined.
std::vector<Token> as_text(std::vector<Token> tokens, const std::vector<bool>& keep)
{
    std::vector<Token> out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Token& t = tokens[i];
        if (keep[i] || t.type == Type::literal) {
            if (t.type == Type::literal && !out.empty() && out.back().type == Type::literal)
                out.back().text += t.text;
            else
                out.push_back(std::move(t));
            continue;
        }
        std::string text = text_of(t);
        if (!out.empty() && out.back().type == Type::literal) {
            out.back().text += text;
        } else {
            Token literal;
            literal.text = std::move(text);
            out.push_back(std::move(literal));
        }
    }
    return out;
}

// A date or time section: "ss.00" shows fractions of a second, "m" is the minute right after
// an hour or right before a second, every other number sign is text.
void resolve_date(Section& s)
{
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < s.tokens.size(); ++i) {
        const Token& t = s.tokens[i];
        if (t.type == Type::point && i + 1 < s.tokens.size() && s.tokens[i + 1].type == Type::digit &&
            s.tokens[i + 1].placeholder == '0') {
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
        tokens.push_back(t);
    }
    std::vector<bool> keep(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        keep[i] = is_date_token(tokens[i].type) || tokens[i].type == Type::general || tokens[i].type == Type::text;
    s.tokens = as_text(std::move(tokens), keep);
    auto time_neighbour = [&](std::size_t from, int step) -> const Token* {
        for (auto i = static_cast<std::ptrdiff_t>(from) + step;
             i >= 0 && i < static_cast<std::ptrdiff_t>(s.tokens.size()); i += step) {
            if (s.tokens[static_cast<std::size_t>(i)].type != Type::literal)
                return &s.tokens[static_cast<std::size_t>(i)];
        }
        return nullptr;
    };
    for (std::size_t i = 0; i < s.tokens.size(); ++i) {
        if (s.tokens[i].type != Type::month)
            continue;
        const Token* before = time_neighbour(i, -1);
        const Token* after = time_neighbour(i, 1);
        if ((before && (before->type == Type::hour || before->type == Type::elapsed_hours)) ||
            (after && (after->type == Type::second || after->type == Type::elapsed_seconds)))
            s.tokens[i].type = Type::minute;
    }
}

bool is_digit(const std::vector<Token>& tokens, std::size_t i)
{
    return i < tokens.size() && tokens[i].type == Type::digit;
}

// Where the marks that shape a number section stand, as token indexes; `none` for a mark it lacks.
struct Marks {
    std::size_t point = NumberLayout::none;
    std::size_t exponent = NumberLayout::none;
    std::size_t fraction = NumberLayout::none;  // its slash, or the fraction token made of it
};

// The first exponent, the first point before it, and the first slash if it makes a fraction.
Marks find_marks(const std::vector<Token>& tokens)
{
    const std::size_t none = NumberLayout::none;
    Marks marks;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type == Type::exponent && marks.exponent == none)
            marks.exponent = i;
        else if (tokens[i].type == Type::point && marks.point == none && marks.exponent == none)
            marks.point = i;
        else if (tokens[i].type == slash && marks.fraction == none)
            marks.fraction = i;
    }
    // A fraction needs a numerator's placeholders right before its slash, and no point or
    // exponent; its denominator is written out or placeholders right after the slash.
    const std::size_t f = marks.fraction;
    if (f != none && (marks.point != none || marks.exponent != none || !is_digit(tokens, f - 1) ||
                      (tokens[f].text.empty() && !is_digit(tokens, f + 1))))
        marks.fraction = none;
    return marks;
}

// The slash at `slash`, the numerator's placeholders before it and the denominator's after it
// made into one fraction token, whose layout goes into `s`; the token's index.
std::size_t make_fraction(Section& s, std::vector<Token>& tokens, std::size_t slash)
{
    const std::string& written_denominator = tokens[slash].text;
    std::size_t begin = slash;
    while (is_digit(tokens, begin - 1))
        --begin;
    std::size_t end = slash + 1;
    while (written_denominator.empty() && is_digit(tokens, end))
        ++end;
    for (std::size_t i = begin; i < slash; ++i)
        s.fraction.numerator += tokens[i].placeholder;
    for (std::size_t i = slash + 1; i < end; ++i)
        s.fraction.denominator += tokens[i].placeholder;
    if (!written_denominator.empty() && written_denominator.size() <= 9)
        std::from_chars(written_denominator.data(), written_denominator.data() + written_denominator.size(),
                        s.fraction.fixed_denominator);
    Token fraction;
    fraction.type = Type::fraction;
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(begin), tokens.begin() + static_cast<std::ptrdiff_t>(end));
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(begin), std::move(fraction));
    return begin;
}

// The indexes of the digit placeholders before `end`.
std::vector<std::size_t> placeholders_before(const std::vector<Token>& tokens, std::size_t end)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < end; ++i) {
        if (tokens[i].type == Type::digit)
            found.push_back(i);
    }
    return found;
}

// Which tokens the number keeps: placeholders, the point, the exponent, the fraction, and
// the commas that group or scale, noted in `s` with the percents; the rest turn to text.
std::vector<bool> resolve_marks(Section& s, const std::vector<Token>& tokens, const Marks& marks)
{
    const std::size_t none = NumberLayout::none;
    // Placeholders before the point (or exponent, or fraction) form the whole part.
    const std::vector<std::size_t> whole =
        placeholders_before(tokens, std::min({marks.point, marks.exponent, marks.fraction, tokens.size()}));
    const std::size_t digits_end = std::min(marks.exponent, tokens.size());
    std::size_t last_placeholder = none;  // of the mantissa: whole and decimal places
    for (std::size_t i = 0; i < digits_end; ++i) {
        if (tokens[i].type == Type::digit || (tokens[i].type == Type::point && i == marks.point))
            last_placeholder = i;
    }
    std::vector<bool> keep(tokens.size(), false);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Type t = tokens[i].type;
        if (t == Type::digit || t == Type::fraction || t == Type::general || t == Type::text || t == Type::exponent ||
            (t == Type::point && i == marks.point)) {
            keep[i] = true;
        } else if (t == percent) {
            ++s.number.percents;
        } else if (t == comma && !whole.empty()) {
            // Between the whole part's placeholders a comma groups; after the last placeholder
            // (and any commas) it divides by 1000.
            bool after_last = last_placeholder != none && i > last_placeholder &&
                              std::all_of(tokens.begin() + static_cast<std::ptrdiff_t>(last_placeholder) + 1,
                                          tokens.begin() + static_cast<std::ptrdiff_t>(i),
                                          [](const Token& x) { return x.type == comma; });
            if (i > whole.front() && i < whole.back()) {
                s.number.grouping = true;
                keep[i] = true;  // dropped below
            } else if (after_last && i < digits_end) {
                ++s.number.scale;
                keep[i] = true;
            }
        }
    }
    return keep;
}

// Grouping and scaling commas show nothing; they are taken out with the marks they made, and
// the marks not kept turn to text.
std::vector<Token> settled(std::vector<Token>& tokens, const std::vector<bool>& keep)
{
    std::vector<Token> kept;
    std::vector<bool> kept_flags;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type == comma && keep[i])
            continue;
        kept.push_back(std::move(tokens[i]));
        kept_flags.push_back(keep[i]);
    }
    return as_text(std::move(kept), kept_flags);
}

// The layout's token indexes, now that the tokens stand where they stay.
void index_layout(Section& s)
{
    const std::size_t none = NumberLayout::none;
    NumberLayout& layout = s.number;
    for (std::size_t i = 0; i < s.tokens.size(); ++i) {
        const Type t = s.tokens[i].type;
        if (t == Type::exponent && layout.exponent == none)
            layout.exponent = i;
        else if (t == Type::point && layout.point == none)
            layout.point = i;
        else if (t == Type::fraction)
            layout.fraction = i;
    }
    const std::size_t whole_end = std::min({layout.point, layout.exponent, layout.fraction, s.tokens.size()});
    layout.whole = placeholders_before(s.tokens, whole_end);
    if (layout.point != none) {
        for (std::size_t i = layout.point + 1; i < std::min(layout.exponent, s.tokens.size()); ++i)
            layout.places += s.tokens[i].type == Type::digit;
    }
}

// A number section: where the whole part, the point, the exponent and a fraction stand; which
// commas group or scale (the others, and every other mark, are text).
void resolve_number(Section& s)
{
    std::vector<Token> tokens = std::move(s.tokens);
    Marks marks = find_marks(tokens);
    if (marks.fraction != NumberLayout::none)
        marks.fraction = make_fraction(s, tokens, marks.fraction);
    const std::vector<bool> keep = resolve_marks(s, tokens, marks);
    s.tokens = settled(tokens, keep);
    index_layout(s);
}

Section parse_section(std::string_view code)
{
    Section s = lex_section(code);
    s.is_date = std::any_of(s.tokens.begin(), s.tokens.end(), [](const Token& t) { return is_date_token(t.type); });
    if (s.is_date)
        resolve_date(s);
    else
        resolve_number(s);
    return s;
}

}  // namespace

FormatCode parse_format_code(std::string_view code)
{
    FormatCode format;
    std::string_view trimmed = code;
    while (!trimmed.empty() && trimmed.front() == ' ')
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.remove_suffix(1);
    format.general = trimmed.empty() || trimmed == "@" || (trimmed.size() == 7 && starts_with_nocase(trimmed, 0, "general"));
    if (format.general)
        return format;
    format.kind = classify_format_code(code);
    std::vector<std::string_view> sections = split_sections(code);
    if (sections.size() > 4)
        sections.resize(4);
    // The fourth section is for texts, and so is a last one that holds the text's place.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        Section s = parse_section(sections[i]);
        if (i == 3 || (i + 1 == sections.size() && s.is_text))
            format.text.push_back(std::move(s));
        else
            format.numeric.push_back(std::move(s));
    }
    return format;
}

}  // namespace xlsx::format_code
