/*
 * Tells whether a text is made of digits alone, and rewrites decimal digits of other scripts as
 * ASCII. Both functions walk UTF-8 with U8_NEXT, which moves the index past each character and
 * yields a negative value for malformed bytes. is_id_text refuses such bytes, while
 * with_ascii_digits copies them unchanged.
 */
#include "store/record_store.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace store {

bool is_id_text(std::string_view text)
{
    if (text.empty())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
        int type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
        // A superscript two passes as a digit, a fraction such as one half does not.
        if (type != U_NT_DECIMAL && type != U_NT_DIGIT)
            return false;
    }
    return true;
}

}  // namespace store

namespace store {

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
        // For "1２" the scan above stops at index 1, then the fullwidth two's three bytes become
        // one '2'.
        if (c >= 0x80 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
            folded += static_cast<char>('0' + u_charDigitValue(c));
        else
            folded.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return folded;
}

}  // namespace store
