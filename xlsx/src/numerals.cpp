#include "numerals.h"

#include <array>

namespace xlsx::format_code {

namespace {

using Glyphs = std::array<std::string_view, 10>;

constexpr Glyphs kanji_digits = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr Glyphs formal_digits = {"零", "壱", "弐", "参", "四", "伍", "六", "七", "八", "九"};
constexpr Glyphs full_width_digits = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

// Ten, hundred and thousand within a group of four digits; and the units of the groups.
constexpr std::array<std::string_view, 4> kanji_units = {"", "十", "百", "千"};
constexpr std::array<std::string_view, 4> formal_units = {"", "拾", "百", "阡"};
constexpr std::array<std::string_view, 5> kanji_groups = {"", "万", "億", "兆", "京"};
constexpr std::array<std::string_view, 5> formal_groups = {"", "萬", "億", "兆", "京"};

const Glyphs& glyphs(Numerals numerals)
{
    return numerals == Numerals::formal_kanji ? formal_digits
           : numerals == Numerals::full_width ? full_width_digits
                                              : kanji_digits;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::string digit_by_digit(std::string_view digits, Numerals numerals)
{
    if (numerals == Numerals::arabic)
        return std::string(digits);
    std::string out;
    for (char c : digits)
        out += is_digit(c) ? glyphs(numerals)[static_cast<std::size_t>(c - '0')] : std::string_view(&c, 1);
    return out;
}

std::string whole_number(std::string_view digits, Numerals numerals)
{
    if (numerals == Numerals::arabic || numerals == Numerals::full_width || numerals == Numerals::kanji_digits)
        return digit_by_digit(digits, numerals);
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    const std::size_t groups = (digits.size() + 3) / 4;
    // Past the units there are names for (10^20 and up) the digits are written one by one.
    if (groups > kanji_groups.size())
        return digit_by_digit(digits, numerals);
    if (digits == "0")
        return std::string(glyphs(numerals)[0]);
    const bool formal = numerals == Numerals::formal_kanji;
    // Whole groups of four digits from the left, the first padded with zeros.
    const std::string padded = std::string(groups * 4 - digits.size(), '0') + std::string(digits);
    std::string out;
    for (std::size_t group = groups; group-- > 0;) {
        const std::string_view four = std::string_view(padded).substr((groups - 1 - group) * 4, 4);
        if (four == "0000")
            continue;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto digit = static_cast<std::size_t>(four[i] - '0');
            const std::size_t unit = 3 - i;
            if (digit == 0)
                continue;
            // "十", "百", "千" stand for one ten, hundred or thousand; formal numerals write the
            // one ("壱拾") so that nothing can be put before them.
            if (digit != 1 || unit == 0 || formal)
                out += glyphs(numerals)[digit];
            out += formal ? formal_units[unit] : kanji_units[unit];
        }
        out += formal ? formal_groups[group] : kanji_groups[group];
    }
    return out;
}

std::string with_numerals(std::string_view text, Numerals numerals)
{
    if (numerals == Numerals::arabic)
        return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_digit(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end]))
            ++end;
        const bool decimals = i > 0 && text[i - 1] == '.';
        out += decimals ? digit_by_digit(text.substr(i, end - i), numerals)
                        : whole_number(text.substr(i, end - i), numerals);
        i = end;
    }
    return out;
}

}  // namespace xlsx::format_code
