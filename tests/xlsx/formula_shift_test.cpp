#include "formula_blank.h"
#include "formula_shift.h"
#include "moved_cells.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string formula;
    int rows;
    int columns;
    std::string expected;
};

void expect_shifts(const Case& c)
{
    EXPECT_EQ(xlsx::shift_formula(c.formula, c.rows, c.columns), c.expected)
        << c.formula << " by (" << c.rows << ", " << c.columns << ")";
}

}  // namespace

TEST(FormulaShift, RelativePartsMoveAbsolutePartsStay)
{
    const Case cases[] = {
        {"[@B2]&Table1[[#This Row],[C3]]&C3", 1, 0, "[@B2]&Table1[[#This Row],[C3]]&C4"},  // column names stay
        {"T['#x'[A1]]+A1", 1, 0, "T['#x'[A1]]+A2"},
        {"A1*2", 1, 0, "A2*2"},
        {"A1*2", 0, 0, "A1*2"},
        {"$A$1+B$2+$C3", 2, 1, "$A$1+C$2+$C5"},
        {"SUM(A1:B2)", 1, 1, "SUM(B2:C3)"},
        {"SUM($A$1:B2)", 3, 0, "SUM($A$1:B5)"},
        {"C5-B4", -2, -1, "B3-A2"},
        {"IF(A1>0,B1,C1)", 1, 0, "IF(A2>0,B2,C2)"},
        {"Z9", 1, 1, "AA10"},
        {"XFC1048575", 1, 1, "XFD1048576"},  // the last cell of the sheet
        {"A1*1.5+2", 1, 0, "A2*1.5+2"},
        {"1E5+A1", 1, 0, "1E5+A2"},          // an exponent is not column E
        {"A1 B1", 1, 0, "A2 B2"},            // intersection
    };
    for (const auto& c : cases)
        expect_shifts(c);
}

TEST(FormulaShift, QuotedTextAndSheetNamesAreLeftAlone)
{
    const Case cases[] = {
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"\"say \"\"A1\"\"\"&A1", 1, 0, "\"say \"\"A1\"\"\"&A2"},  // doubled quotes inside
        {"'My A1'!A1", 1, 0, "'My A1'!A2"},
        {"'It''s B2'!B2+B2", 1, 0, "'It''s B2'!B3+B3"},
        {"Sheet2!A1", 1, 0, "Sheet2!A2"},
        {"AB1!A1", 1, 1, "AB1!B2"},          // a sheet named like a cell
        {"SUM(Sheet2!A1:B2)", 1, 0, "SUM(Sheet2!A2:B3)"},
        {"\"unterminated A1", 1, 0, "\"unterminated A1"},
    };
    for (const auto& c : cases)
        expect_shifts(c);
}

TEST(FormulaShift, FunctionsAndNamesAreNotReferences)
{
    const Case cases[] = {
        {"LOG10(A1)", 1, 0, "LOG10(A2)"},
        {"ATAN2(A1,B1)", 1, 0, "ATAN2(A2,B2)"},
        {"TAX_2023*A1", 1, 0, "TAX_2023*A2"},
        {"TAX2023X+A1", 1, 0, "TAX2023X+A2"},
        {"R2D2+A1", 1, 0, "R2D2+A2"},
        {"XFE1+A1", 1, 0, "XFE1+A2"},        // beyond the last column
        {"ABCD12+A1", 1, 0, "ABCD12+A2"},
        {"A12345678", 1, 0, "A12345678"},    // more row digits than any sheet has
        {"_A1+A1", 1, 0, "_A1+A2"},
        {"name.A1+A1", 1, 0, "name.A1+A2"},
        {"TRUE+A1", 1, 0, "TRUE+A2"},
        // Column TAX lies inside the sheet, so TAX2023 is a cell, not a name.
        {"TAX2023*2", 1, 0, "TAX2024*2"},
    };
    for (const auto& c : cases)
        expect_shifts(c);
}

TEST(FormulaShift, MovedOffTheSheetBecomesRefError)
{
    const Case cases[] = {
        {"A1", -1, 0, "#REF!"},
        {"A1", 0, -1, "#REF!"},
        {"XFD1", 0, 1, "#REF!"},
        {"A1048576", 1, 0, "#REF!"},
        {"$A1", 0, -1, "$A1"},               // the absolute column does not move
        {"A$1", -1, 0, "A$1"},
        {"#REF!+A1", 1, 0, "#REF!+A2"},
    };
    for (const auto& c : cases)
        expect_shifts(c);
}

TEST(FormulaShift, WholeColumnsAndRowsMove)
{
    const Case cases[] = {
        {"SUM(A:A)", 0, 1, "SUM(B:B)"},
        {"SUM($A:B)", 5, 1, "SUM($A:C)"},
        {"SUM(1:2)", 1, 0, "SUM(2:3)"},
        {"SUM($1:2)", 1, 7, "SUM($1:3)"},
    };
    for (const auto& c : cases)
        expect_shifts(c);
}

// Cells of row 8, columns A to G of sheet 名簿, moved down a row: references to them follow,
// relative or absolute, from their own sheet or another; nothing else changes.
TEST(MovedCells, ReferencesFollowTheMovedCells)
{
    const xlsx::MovedCells moved{"名簿", 8, 1, 7};
    struct Case {
        const char* formula;
        bool on_moved_sheet;
        const char* expected;
    };
    const Case cases[] = {
        {"B8", true, "B9"},
        {"$B$8*2", true, "$B$9*2"},
        {"SUM(B2:B8)", true, "SUM(B2:B9)"},  // a range ending on a moved cell grows
        {"H8+B7", true, "H8+B7"},            // beside the moved columns, and above them
        {"B8", false, "B8"},                 // another sheet's B8
        {"名簿!B8", false, "名簿!B9"},
        {"'名簿'!$B$8:C8", false, "'名簿'!$B$9:C9"},
        {"Other!B8+B8", true, "Other!B8+B9"},
        {"\"B8\"&名簿表[ID]", true, "\"B8\"&名簿表[ID]"},  // a text and a structured reference
        {"IF(B8>0,B8,0)", true, "IF(B9>0,B9,0)"},
        {"[1]名簿!$B$8+B8", true, "[1]名簿!$B$8+B9"},  // another workbook's sheet of that name
        {"'[2]名簿'!B8", true, "'[2]名簿'!B8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlsx::follow_moved_cells(c.formula, moved, c.on_moved_sheet), c.expected) << c.formula;

    // Sheet names match regardless of case, as a spreadsheet program matches them.
    const xlsx::MovedCells on_sheet1{"Sheet1", 5, 1, 7};
    EXPECT_EQ(xlsx::follow_moved_cells("sheet1!C5+'SHEET1'!B5", on_sheet1, false), "sheet1!C6+'SHEET1'!B6");
    EXPECT_EQ(xlsx::follow_moved_cells("Sheet10!C5", on_sheet1, false), "Sheet10!C5");
}

// A formula never computed counts as showing nothing only where all it can yield is "".
TEST(FormulaBlank, OnlyEmptyTextByAnEmptyCell)
{
    // B5 shows nothing, C5 shows something, D5 is a formula never computed.
    const xlsx::ShowsAt shows = [](const xlsx::CellReference& at) -> std::optional<bool> {
        if (at.row == 5 && at.column == 4)
            return std::nullopt;
        return at.row == 5 && at.column == 3;
    };
    struct Case {
        const char* formula;
        bool empty;
    };
    const Case cases[] = {
        {"\"\"", true},
        {"IF(B5=\"\",\"\",TODAY())", true},
        {"if( $B$5 = \"\" , \"\" , TODAY() )", true},
        {"IF(\"\"=B5,\"\",1)", true},
        {"IF(B5<>\"\",TODAY(),\"\")", true},
        {"IF(LEN(B5)=0,\"\",1)", true},
        {"IF(B5=\"\",IF(B5=\"\",\"\",1),1)", true},
        {"IF(C5=\"\",\"\",TODAY())", false},  // C5 shows something: TODAY()
        {"IF(D5=\"\",\"\",TODAY())", false},  // D5 cannot be told
        {"IF(B5=\"\",\" \",1)", false},
        {"IF(B5=\"\",\"\")", false},            // two arguments: not read, so it shows
        {"IF(Sheet2!B5=\"\",\"\",1)", false},
        {"TODAY()", false},
        {"IF(B5=\"\",\"\",1)&\"x\"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlsx::yields_only_empty_text(c.formula, shows), c.empty) << c.formula;
}
