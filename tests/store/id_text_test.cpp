#include <string>

#include <gtest/gtest.h>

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
