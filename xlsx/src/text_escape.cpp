/*
 * Converts workbook texts between plain UTF-8 and the "_xHHHH_" escapes, in both directions. Both
 * directions recognize an escape with the same function, so the encoder protects exactly the
 * literal text that the decoder would otherwise turn into a character. Whatever cannot be encoded
 * comes out as U+FFFD instead of raising an error.
 */
#include "text_escape.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace xlsx {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of an escape starting at text[i], or -1 if none starts there.
int escape_at(std::string_view text, std::size_t i)
{
    // The length test comes first because text[i + 6] is read; it also covers i at the end of the
    // text.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return -1;
    int unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = hex_value(text[k]);
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

// Surrogates and values past U+10FFFF set the error flag; the call for U+FFFD encodes without
// error, so the recursion is one deep.
void append_utf8(std::string& out, UChar32 c)
{
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, error);
    if (error) {
        append_utf8(out, 0xFFFD);
        return;
    }
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string decode_escapes(std::string_view text)
{
    if (text.find("_x") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        int unit = escape_at(text, i);
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        i += 7;
        UChar32 c = unit;
        // "_xD83D__xDE00_" gives U+1F600. Without a trail, just the lead is consumed and the next
        // escape is decoded by itself.
        if (U16_IS_LEAD(unit)) {
            int trail = escape_at(text, i);
            if (trail >= 0 && U16_IS_TRAIL(trail)) {
                c = U16_GET_SUPPLEMENTARY(unit, trail);
                i += 7;
            } else {
                c = 0xFFFD;
            }
        } else if (U16_IS_TRAIL(unit)) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

std::string encode_escapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        bool control = c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        if (c < 0) {
            append_utf8(out, 0xFFFD);
        } else if (control || c == 0xFFFE || c == 0xFFFF) {
            // Seven characters and the terminator: c is at most 0xFFFF here.
            char escape[8];
            std::snprintf(escape, sizeof escape, "_x%04X_", static_cast<unsigned>(c));
            out += escape;
        } else if (c == '_' && escape_at(text, static_cast<std::size_t>(start)) >= 0) {
            // "_x0041_" is written as "_x005F_x0041_", which decodes to "_" followed by the plain
            // "x0041_".
            out += "_x005F_";
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

}  // namespace xlsx
