#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "format_render.h"
#include "numerals.h"

// Numbers through a number section: digit placeholders, grouping and scaling, percent,
// scientific notation and fractions; and General.
namespace xlsx {

namespace {

// Spreadsheet programs keep 15 significant digits.
constexpr int significant_digits = 15;
// Whole numbers up to this are exact in a double: numerators and whole parts stay below it.
constexpr double exact_integers = 9007199254740992.0;

// A positive number's decimal digits: value = 0.<digits> x 10^point.
struct Decimal {
    std::string digits;  // no leading or trailing zeros; empty for zero
    int point = 0;       // digits before the decimal point; negative or past the digits for small or large values
};

// At most 15 significant digits; fewer where a shorter form reads back the same, as for the
// smallest numbers a double holds (5E-324 has one).
Decimal decimal_of(double v)
{
    Decimal d;
    if (!(v > 0) || !std::isfinite(v))
        return d;
    std::array<char, 48> buf{};
    auto result = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    std::string_view text(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
    auto e = text.find('e');
    if (e - (e > 1 ? 1 : 0) > static_cast<std::size_t>(significant_digits)) {
        result = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific,
                               significant_digits - 1);
        text = std::string_view(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
        e = text.find('e');
    }
    d.digits += text[0];
    if (e > 1)
        d.digits.append(text.substr(2, e - 2));
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    d.point = exponent + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// `d` rounded half away from zero at `places` decimals: the whole part's digits without leading
// zeros ("" for 0) and exactly `places` fraction digits.
void fixed_parts(const Decimal& d, int places, std::string& whole, std::string& fraction)
{
    std::string digits = d.digits;
    int point = d.point;
    if (digits.empty())
        point = 0;
    if (point <= 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    const auto keep = static_cast<std::size_t>(point + places);
    if (keep < digits.size()) {
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            std::size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            } else {
                ++digits[i - 1];
            }
        }
    } else {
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
    WholeDigits(const std::string& digits, std::size_t placeholders, bool grouping)
        : digits_(digits), count_(placeholders), grouping_(grouping)
    {
    }

    // The text of integer placeholder `index` (0 = leftmost) of type `placeholder`.
    void emit(std::string& out, std::size_t index, char placeholder) const
    {
        const std::size_t from_right = count_ - 1 - index;
        const std::size_t n = digits_.size();
        if (index == 0 && n > count_) {
            for (std::size_t p = n - 1; p >= count_; --p)
                digit(out, digits_[n - 1 - p], p);
        }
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
        if (grouping_ && position > 0 && position % 3 == 0)
            out += ',';
    }

    const std::string& digits_;
    std::size_t count_;
    bool grouping_;
};

// Fraction digits into placeholders from the left; trailing zeros as the placeholders ask.
void emit_fraction_digit(std::string& out, const std::string& fraction, std::size_t index, char placeholder)
{
    std::size_t last = fraction.find_last_not_of('0');
    bool significant = last != std::string::npos && index <= last;
    if (significant || placeholder == '0')
        out += index < fraction.size() ? fraction[index] : '0';
    else if (placeholder == '?')
        out += ' ';
}

// `digits` padded to the width of `placeholders`: '0' pads with zeros, '?' with spaces, '#' not
// at all; on the left, or on the right for a denominator.
void append_padded_text(std::string& out, const std::string& digits, std::string_view placeholders, bool left)
{
    std::string pad;
    for (std::size_t i = digits.size(); i < placeholders.size(); ++i) {
        const char p = placeholders[left ? placeholders.size() - 1 - i : i];
        if (p != '#')
            pad += p == '0' ? '0' : ' ';
    }
    out += left ? pad + digits : digits + pad;
}

// The fraction closest to `v` (not negative) with a denominator up to `max_den`: continued
// fractions, with the best semiconvergent where the next convergent's denominator is too large.
std::pair<std::int64_t, std::int64_t> closest_fraction(double v, std::int64_t max_den)
{
    std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double rest = v;
    for (int step = 0; step < 64; ++step) {
        const double a = std::floor(rest);
        if (a > exact_integers)
            break;
        const auto whole = static_cast<std::int64_t>(a);
        const std::int64_t p2 = whole * p1 + p0, q2 = whole * q1 + q0;
        if (q2 > max_den) {
            const std::int64_t k = (max_den - q0) / q1;
            const std::int64_t ps = k * p1 + p0, qs = k * q1 + q0;
            if (k > 0 && std::fabs(v - static_cast<double>(ps) / static_cast<double>(qs)) <
                             std::fabs(v - static_cast<double>(p1) / static_cast<double>(q1)))
                return {ps, qs};
            break;
        }
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const double left = rest - a;
        if (left < 1e-12 || std::fabs(v - static_cast<double>(p1) / static_cast<double>(q1)) < 1e-15 * std::max(v, 1.0))
            break;
        rest = 1 / left;
    }
    return {p1, q1};
}

std::string digits_of(std::int64_t value)
{
    std::array<char, 24> buf{};
    auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), result.ptr);
}

using namespace format_code;

// A value's digits as a number section places them.
struct NumberParts {
    std::string whole;     // the whole part's digits, without leading zeros
    std::string fraction;  // exactly as many digits as there are decimal places
    int exponent = 0;      // of scientific notation
    std::int64_t numerator = 0, denominator = 1;
};

// The mantissa's whole part fills the placeholders before the point; where "#" leads several
// of them (engineering notation), the exponent is a multiple of their count.
void scientific_parts(const Section& s, double v, NumberParts& parts)
{
    const NumberLayout& layout = s.number;
    const auto m = static_cast<int>(std::max<std::size_t>(layout.whole.size(), 1));
    const bool engineering = m > 1 && s.tokens[layout.whole.front()].placeholder == '#';
    const Decimal d = decimal_of(v);
    if (d.digits.empty()) {
        fixed_parts(d, layout.places, parts.whole, parts.fraction);
        return;
    }
    const int magnitude = d.point - 1;
    parts.exponent = engineering ? (magnitude >= 0 ? magnitude / m : -((-magnitude + m - 1) / m)) * m
                                 : magnitude - (m - 1);
    // Rounding can carry into one more whole digit than there are placeholders: "9.99" at "0.0E+0".
    for (int attempt = 0; attempt < 2; ++attempt) {
        fixed_parts(Decimal{d.digits, d.point - parts.exponent}, layout.places, parts.whole, parts.fraction);
        if (static_cast<int>(parts.whole.size()) <= m)
            break;
        parts.exponent += engineering ? m : 1;
    }
}

// The largest denominator the denominator's placeholders hold: 99 for "??".
std::int64_t max_denominator(const FractionLayout& f)
{
    std::int64_t max_den = 1;
    for (std::size_t i = 0; i < std::min<std::size_t>(f.denominator.size(), 9); ++i)
        max_den *= 10;
    return std::max<std::int64_t>(max_den - 1, 1);
}

// The whole part (where the section shows one) and the fraction of the rest; false past the
// whole numbers a double holds exactly, where a fraction would show made-up digits.
bool fraction_parts(const Section& s, double v, NumberParts& parts)
{
    const bool shows_whole = !s.number.whole.empty();
    double rest = v;
    double whole_value = 0;
    if (shows_whole) {
        whole_value = std::floor(v);
        rest = v - whole_value;
    }
    const std::int64_t fixed = s.fraction.fixed_denominator;
    if (whole_value >= exact_integers || rest * static_cast<double>(std::max<std::int64_t>(fixed, 1)) >= exact_integers)
        return false;
    if (fixed > 0) {
        parts.numerator = std::llround(rest * static_cast<double>(fixed));
        parts.denominator = fixed;
    } else {
        std::tie(parts.numerator, parts.denominator) = closest_fraction(rest, max_denominator(s.fraction));
    }
    if (shows_whole && parts.numerator == parts.denominator) {
        whole_value += 1;
        parts.numerator = 0;
    }
    fixed_parts(decimal_of(whole_value), 0, parts.whole, parts.fraction);
    // Nothing but a blank fraction would show: the whole part shows its 0.
    if (shows_whole && parts.numerator == 0 && parts.whole.empty())
        parts.whole = "0";
    return true;
}

// "3/4" padded to the placeholders; blank where a whole number leaves no fraction to show.
void append_fraction(std::string& out, const Section& s, const NumberParts& parts)
{
    const FractionLayout& f = s.fraction;
    const std::size_t den_width = f.fixed_denominator > 0 ? digits_of(parts.denominator).size() : f.denominator.size();
    if (parts.numerator == 0 && !s.number.whole.empty()) {
        out.append(f.numerator.size() + 1 + den_width, ' ');
        return;
    }
    append_padded_text(out, digits_of(parts.numerator), f.numerator, true);
    out += '/';
    append_padded_text(out, digits_of(parts.denominator), f.denominator, false);
}

// "E+05" for the exponent token at tokens[i] and the digit placeholders after it; the index of
// the last of them.
std::size_t append_exponent(std::string& out, const std::vector<Token>& tokens, std::size_t i, int exponent)
{
    out += 'E';
    if (exponent < 0)
        out += '-';
    else if (tokens[i].placeholder == '+')
        out += '+';
    std::string placeholders;
    while (i + 1 < tokens.size() && tokens[i + 1].type == Type::digit)
        placeholders += tokens[++i].placeholder;
    if (!placeholders.empty() && placeholders.front() != '#')
        placeholders.assign(placeholders.size(), '0');
    append_padded_text(out, digits_of(std::abs(exponent)), placeholders, true);
    return i;
}

// The section's tokens with the parts in their placeholders, before any sign or numerals.
std::string laid_out(const Section& s, double v, const NumberParts& parts)
{
    const auto& tokens = s.tokens;
    const NumberLayout& layout = s.number;
    const bool kanji = s.numerals == Numerals::kanji || s.numerals == Numerals::formal_kanji;
    std::string out;
    WholeDigits whole_digits(parts.whole, layout.whole.size(), layout.grouping && !kanji);
    std::size_t whole_index = 0, fraction_index = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        switch (t.type) {
        case Type::literal: out += t.text; break;
        case Type::general: out += format_general(v); break;
        case Type::point:
            if (layout.whole.empty())
                out += parts.whole;  // ".00": the whole part still shows
            out += '.';
            break;
        case Type::digit:
            if (whole_index < layout.whole.size() && layout.whole[whole_index] == i)
                whole_digits.emit(out, whole_index++, t.placeholder);
            else if (layout.point != NumberLayout::none && i > layout.point && i < layout.exponent)
                emit_fraction_digit(out, parts.fraction, fraction_index++, t.placeholder);
            break;
        case Type::fraction: append_fraction(out, s, parts); break;
        case Type::exponent: i = append_exponent(out, tokens, i, parts.exponent); break;
        default: break;
        }
    }
    return out;
}

std::string render_scaled(const Section& s, double v, bool minus)
{
    const NumberLayout& layout = s.number;
    NumberParts parts;
    if (layout.exponent != NumberLayout::none) {
        scientific_parts(s, v, parts);
    } else if (layout.fraction != NumberLayout::none) {
        if (!fraction_parts(s, v, parts))
            return format_general(minus ? -v : v);
    } else {
        fixed_parts(decimal_of(v), layout.places, parts.whole, parts.fraction);
    }
    std::string out = laid_out(s, v, parts);
    // A number that rounds to zero shows no sign.
    if (minus && out.find_first_of("123456789") != std::string::npos)
        out.insert(0, 1, '-');
    return s.numerals == Numerals::arabic ? out : with_numerals(out, s.numerals);
}

}  // namespace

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

std::string format_general(double value)
{
    if (!std::isfinite(value))
        return "#NUM!";
    if (value == 0)
        return "0";
    constexpr double fixed_below = 1e15;
    if (std::fabs(value) < fixed_below && value == std::trunc(value))
        return digits_of(static_cast<std::int64_t>(value));  // the common case, and exact
    std::string out = value < 0 ? "-" : "";
    const Decimal d = decimal_of(std::fabs(value));
    const int exponent = d.point - 1;
    if (exponent >= significant_digits || exponent < -9) {
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += '.';
            out.append(d.digits, 1);
        }
        out += exponent < 0 ? "E-" : "E+";
        if (std::abs(exponent) < 10)
            out += '0';
        out += digits_of(std::abs(exponent));
        return out;
    }
    std::string whole, fraction;
    fixed_parts(d, std::max<int>(0, static_cast<int>(d.digits.size()) - d.point), whole, fraction);
    out += whole.empty() ? "0" : whole;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

namespace format_code {

std::string render_number(const Section& s, double v, bool minus)
{
    double scaled = v;
    for (int i = 0; i < s.number.percents; ++i)
        scaled *= 100;
    for (int i = 0; i < s.number.scale; ++i)
        scaled /= 1000;
    if (!std::isfinite(scaled))
        return format_general(minus ? -v : v);
    return render_scaled(s, scaled, minus);
}

std::string render_text(const Section& s, std::string_view text)
{
    std::string out;
    for (const Token& t : s.tokens) {
        if (t.type == Type::text)
            out += text;
        else if (t.type == Type::literal)
            out += t.text;
    }
    return out;
}

}  // namespace format_code

}  // namespace xlsx
