#include "store/record.h"
#include "records/sheet_records.h"

#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace store {

namespace {

// The digit 0 to 9 that `c` stands for: a character of Numeric_Type Decimal or Digit, which
// covers the decimal digits of every script, superscripts and circled digits (①, ⓪); -1 for
// any other character.
int digit_value(UChar32 c)
{
    const int type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
    if (type != U_NT_DECIMAL && type != U_NT_DIGIT)
        return -1;
    const double value = u_getNumericValue(c);
    // Unicode gives every such character a value of 0 to 9; one that did not could not be matched.
    if (value < 0 || value > 9 || value != std::floor(value))
        return -1;
    return static_cast<int>(value);
}

}  // namespace

bool is_id_text(std::string_view text)
{
    if (text.empty())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || digit_value(c) < 0)
            return false;
    }
    return true;
}

std::string with_ascii_digits(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    // Most texts are ASCII already, IDs the program wrote always are.
    while (i < length && bytes[i] < 0x80)
        ++i;
    if (i == length)
        return std::string(text);
    std::string folded(text.substr(0, static_cast<std::size_t>(i)));
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        const int digit = c >= 0x80 ? digit_value(c) : -1;
        if (digit >= 0)
            folded += static_cast<char>('0' + digit);
        else
            folded.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return folded;
}

}  // namespace store
