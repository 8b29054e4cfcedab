#include "text_escape.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600

struct Case {
    std::string input;
    std::string expected;
};

}  // namespace

TEST(TextEscape, Decode)
{
    const Case cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"a_x000D_b", "a\rb"},
        {"_x000d_", "\r"},                // hex digits in either case
        {"_x0041__x0042_", "AB"},
        {"_x005F_x0041_", "_x0041_"},     // an escaped "_" keeps what follows literal
        {"_x005F_", "_"},
        {"_xD83D__xDE00_", grinning},    // surrogate pair
        {"_xD83D_", replacement},         // lead surrogate at the end
        {"_xD83D_x", replacement + "x"},  // lead surrogate before ordinary text
        {"_xD83D__x0041_", replacement + "A"},
        {"_xDE00_", replacement},         // trail surrogate alone
        {"_xDE00__xD83D_", replacement + replacement},
        {"_x12_", "_x12_"},               // too few digits
        {"_x00411_", "_x00411_"},         // too many digits
        {"_x004G_", "_x004G_"},
        {"_x0041", "_x0041"},             // no closing "_"
        {"__x0041_", "_A"},
        {"名前_x3042_", "名前あ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::decode_escapes(c.input), c.expected) << "input " << c.input;
}

TEST(TextEscape, Encode)
{
    const Case cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"\x01", "_x0001_"},
        {"a\x1F" "b", "a_x001F_b"},
        {std::string("\0", 1), "_x0000_"},
        {"a\tb\nc\rd", "a\tb\nc\rd"},      // the three controls XML can hold stay
        {"_x0041_", "_x005F_x0041_"},
        {"__x0041_", "__x005F_x0041_"},   // only the "_" that opens an escape is escaped
        {"_x12_", "_x12_"},               // not an escape, nothing to protect
        {"_x", "_x"},
        {"\xEF\xBF\xBE", "_xFFFE_"},      // U+FFFE
        {"\xEF\xBF\xBF", "_xFFFF_"},      // U+FFFF
        {"\xEF\xBF\xBD", replacement},    // U+FFFD itself is fine
        {"a\xFF" "b", "a" + replacement + "b"},
        {"a\xC3", "a" + replacement},     // truncated sequence at the end
        {"\xED\xA0\xBD", replacement + replacement + replacement},  // UTF-8 encoded surrogate: each byte invalid
        {grinning, grinning},
        {"山田 太郎", "山田 太郎"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::encode_escapes(c.input), c.expected) << "input " << c.input;
}

TEST(TextEscape, DecodeReadsBackWhatEncodeWrote)
{
    const std::string texts[] = {
        "",
        "plain",
        "\x01\x1F",
        std::string("a\0b", 3),
        "\t\n\r",
        "_x0041_",
        "_x005F_",
        "_x005F_x0041_",
        "__x0041__",
        "_xD83D_",
        "\xEF\xBF\xBE\xEF\xBF\xBF",
        grinning,
        "東京都_x3000_千代田区",
    };
    for (const auto& text : texts)
        EXPECT_EQ(xlsx::decode_escapes(xlsx::encode_escapes(text)), text) << "text " << text;
}
