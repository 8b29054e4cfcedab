#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"

TEST(IdText, DigitsOfAnyScriptAndNothingElse)
{
    struct Case {
        std::string text;
        bool is_id;
    };
    const Case cases[] = {
        {"123", true},
        {"0", true},
        {"007", true},
        {"", false},
        {" 12", false},
        {"12 ", false},
        {"+1", false},
        {"-1", false},
        {"1.0", false},
        {"1,000", false},
        {"12a", false},
        {"1e3", false},
        {"１２３", true},              // full-width
        {"٣", true},                   // Arabic-Indic three
        {"३", true},                   // Devanagari three
        {"1٣३", true},                 // digits of different scripts together
        {"²", true},                   // superscript two: a digit
        {"①", true},                   // circled one: a digit
        {"⑨", true},
        {"⑩", false},                  // circled ten: numeric, not a digit
        {"三", false},                 // kanji three: numeric, not a digit
        {"Ⅷ", false},                  // Roman numeral eight
        {"½", false},
        {"\xff", false},               // invalid UTF-8
        {"12\xff", false},
        {"1\xE3\x80", false},          // truncated sequence at the end
        {"\xC0\xB1", false},           // overlong "1"
        {std::string("1\0" "2", 3), false},
        {"\xE3\x80\x80", false},       // ideographic space
        {"1\xE3\x80\x80" "2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store::is_id_text(c.text), c.is_id) << "text \"" << c.text << "\"";
}

// Every character that passes as an ID's digit reads as one ASCII digit, so a typed ID either
// finds the record with those digits or is refused: never "not found" for digits meibo cannot match.
TEST(IdText, EveryDigitReadsAsAnAsciiDigit)
{
    for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c))
            continue;
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        const std::string text(bytes, static_cast<std::size_t>(length));
        if (!store::is_id_text(text))
            continue;
        const std::string folded = store::with_ascii_digits(text);
        EXPECT_TRUE(folded.size() == 1 && folded[0] >= '0' && folded[0] <= '9') << "U+" << std::hex << c;
    }
    struct Case {
        std::string typed;
        std::string digits;
    };
    const Case cases[] = {
        {"¹⁰¹", "101"},  // superscripts
        {"①⓪①", "101"},  // circled digits, ⓪ among them
        {"１０１", "101"},
        {"١٠١", "101"},  // Arabic-Indic
        {"1٠①", "101"},
        {"⑩", "⑩"},      // not a digit: left as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(store::with_ascii_digits(c.typed), c.digits) << c.typed;
}
