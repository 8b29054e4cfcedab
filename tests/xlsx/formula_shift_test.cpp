#include "xlsx/formula_shift.h"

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
