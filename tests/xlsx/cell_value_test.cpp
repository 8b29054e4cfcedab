/*
 * Builds cell markup by hand and checks what is made of it, without loading a workbook. Reading a
 * value needs the shared strings and styles that a small in-memory fixture supplies, and ends
 * either in a filled cell or in an error that names the cell. Two further questions, whether a
 * cell holds a value or formula and whether it shows something, are answered from the markup
 * alone, so their tests build no fixture.
 */
#include "cell_value.h"

#include <gtest/gtest.h>

#include "shared_strings.h"
#include "styles.h"
#include "zip_package.h"

namespace {

using xlsx::CellKind;
using xlsx::CellMarkup;
using xlsx::NumberKind;

const std::string part = "xl/worksheets/sheet1.xml";

// Shared strings "zero", "one"; style 1 is a date format.
struct Sources {
    // Members are initialised in the order they are declared, so the package has to stay above the
    // strings that are built from it.
    xlsx::Package package{xlsx::Package::create({{"xl/sharedStrings.xml",
                                                  R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" uniqueCount="2">)"
                                                  "<si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si></sst>"}}),
                          "data.xlsx"};
    xlsx::SharedStrings strings{package, "xl/sharedStrings.xml", "data.xlsx"};
    xlsx::Styles styles = xlsx::Styles::parse(
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="2">)"
        R"(<xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)",
        "xl/styles.xml");
    // Hands out addresses of this object's own members, so the object must outlive the result.
    xlsx::CellSources sources() const { return {&strings, &styles, false}; }
};

// An empty `style` stands for a cell without a style attribute, while an empty `v` still counts as
// a value that is present.
CellMarkup value(std::string type, std::string v, std::string style = "")
{
    CellMarkup m;
    m.type = std::move(type);
    m.has_value = true;
    m.value = std::move(v);
    m.has_style = !style.empty();
    m.style = std::move(style);
    return m;
}

// The text goes into its own field and `has_value` stays false, unlike the "inline string in v"
// case below, which puts its text in the value.
CellMarkup inline_text(std::string text)
{
    CellMarkup m;
    m.type = "inlineStr";
    m.has_inline = true;
    m.inline_text = std::move(text);
    return m;
}

}  // namespace

TEST(CellValue, KindAndValueComeFromTheMarkup)
{
    struct Case {
        const char* name;
        CellMarkup markup;
        CellKind kind;
        std::string text;
        double number;
        NumberKind number_kind;
    };
    CellMarkup formula_only;
    formula_only.has_formula = true;
    // Numbers are read with the blanks around them dropped, while " x_x000D_" keeps its leading
    // space. An _xHHHH_ escape becomes the character with that hexadecimal code: 0041 is "A", so
    // "a_x0041_" reads "aA". Shared string 1 is joined from its two runs, "o" and "ne". Style 9 is
    // past the two styles of the fixture and gives a plain number instead of an error.
    const Case cases[] = {
        {"number", value("", " 12.5 "), CellKind::number, "", 12.5, NumberKind::plain},
        {"number with n and +", value("n", "+3"), CellKind::number, "", 3, NumberKind::plain},
        {"date-styled number", value("", "45000", "1"), CellKind::number, "", 45000, NumberKind::date},
        {"unknown style", value("", "1", "9"), CellKind::number, "", 1, NumberKind::plain},
        {"blank number", value("", "  "), CellKind::none, "", 0, NumberKind::plain},
        {"shared string", value("s", "1"), CellKind::text, "one", 0, NumberKind::plain},
        {"formula string", value("str", "a_x0041_"), CellKind::text, "aA", 0, NumberKind::plain},
        {"inline string", inline_text(" x_x000D_"), CellKind::text, " x\r", 0, NumberKind::plain},
        {"inline string in v", value("inlineStr", "v"), CellKind::text, "v", 0, NumberKind::plain},
        {"boolean true", value("b", "1"), CellKind::boolean, "", 1, NumberKind::plain},
        {"boolean false", value("b", "0"), CellKind::boolean, "", 0, NumberKind::plain},
        {"error", value("e", "#N/A"), CellKind::error, "#N/A", 0, NumberKind::plain},
        {"ISO date", value("d", "2024-02-29"), CellKind::iso_date, "2024-02-29", 0, NumberKind::plain},
        {"formula without value", formula_only, CellKind::none, "", 0, NumberKind::plain},
    };
    Sources s;
    for (const auto& c : cases) {
        // A new cell for each case, so that an expected empty text or 0 can't be left over from
        // the case before.
        xlsx::Cell cell;
        xlsx::read_cell_value(c.markup, s.sources(), {part, 1, 1}, cell);
        EXPECT_EQ(cell.kind, c.kind) << c.name;
        EXPECT_EQ(cell.text, c.text) << c.name;
        // Exact comparison works here because 12.5 and the whole numbers have exact binary forms.
        EXPECT_EQ(cell.number, c.number) << c.name;
        EXPECT_EQ(cell.number_kind, c.number_kind) << c.name;
    }
}

TEST(CellValue, UnreadableValuesNameTheCell)
{
    struct Case {
        CellMarkup markup;
        std::string message;
    };
    // The fixture holds strings 0 and 1, so index 2 is the first that does not exist; "-1" is
    // refused earlier, as a number. A bad style adds "style" to the place named in the message.
    const Case cases[] = {
        {value("s", "2"), "xl/worksheets/sheet1.xml C4: shared string 2 does not exist"},
        {value("s", "-1"), "xl/worksheets/sheet1.xml C4: \"-1\" is not a valid number"},
        {value("", "1e"), "xl/worksheets/sheet1.xml C4: \"1e\" is not a number"},
        {value("", "1", "x"), "xl/worksheets/sheet1.xml C4 style: \"x\" is not a valid number"},
        {value("z", "1"), "xl/worksheets/sheet1.xml C4: unknown cell type \"z\""},
    };
    Sources s;
    for (const auto& c : cases) {
        xlsx::Cell cell;
        try {
            // Row 4, column 3, which the messages give as C4.
            xlsx::read_cell_value(c.markup, s.sources(), {part, 4, 3}, cell);
            ADD_FAILURE() << c.message << ": no error";
        } catch (const xlsx::Error& e) {
            // Kind and detail are checked apart: the kind is the same for all cases, the detail
            // tells them apart.
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::bad_cell);
            EXPECT_EQ(e.detail(), c.message);
        }
    }
}

TEST(CellValue, ValueOrFormulaIsSeenInTheMarkupAlone)
{
    CellMarkup styled_empty;
    styled_empty.has_style = true;
    CellMarkup formula;
    formula.has_formula = true;
    CellMarkup empty_inline;
    empty_inline.type = "inlineStr";
    empty_inline.has_inline = true;
    // A style alone is no content, nor is an untyped value of blanks only. With type "str" or "e"
    // an empty value does count, and so does an inline string without text. Index 7 counts though
    // no string table is there to look it up in.
    EXPECT_FALSE(xlsx::holds_value_or_formula(styled_empty));
    EXPECT_FALSE(xlsx::holds_value_or_formula(value("", " \n")));
    EXPECT_TRUE(xlsx::holds_value_or_formula(value("str", "")));
    EXPECT_TRUE(xlsx::holds_value_or_formula(value("e", "")));
    EXPECT_TRUE(xlsx::holds_value_or_formula(formula));
    EXPECT_TRUE(xlsx::holds_value_or_formula(empty_inline));
    EXPECT_TRUE(xlsx::holds_value_or_formula(value("s", "7")));
}

// A row is in use by cells that show something: not an empty text, and not a formula whose last
// result was an empty text; a formula never computed may show anything.
TEST(CellValue, WhatShowsIsSeenInTheMarkupAlone)
{
    // Takes the markup by value, so the flag is set on a copy that is then returned.
    auto with_formula = [](CellMarkup m) {
        m.has_formula = true;
        return m;
    };
    CellMarkup never_computed;
    never_computed.has_formula = true;
    struct Case {
        const char* what;
        CellMarkup markup;
        bool shows;
    };
    // The type decides for an empty formula result: "str" says the result was an empty text, which
    // shows nothing, while an untyped empty value is treated like a formula never computed. A
    // single space counts as showing, and so does a shared string, whose text is not looked up.
    const Case cases[] = {
        {"empty inline text", inline_text(""), false},
        {"a space", inline_text(" "), true},
        {"empty str", value("str", ""), false},
        {"number", value("", "0"), true},
        {"error", value("e", "#N/A"), true},
        {"shared string", value("s", "0"), true},
        {"formula with an empty text result", with_formula(value("str", "")), false},
        {"formula with a text result", with_formula(value("str", "様")), true},
        {"formula with a number result", with_formula(value("", "0")), true},
        {"formula never computed", never_computed, true},
        {"formula with an empty untyped result", with_formula(value("", "")), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::shows_something(c.markup), c.shows) << c.what;
}
