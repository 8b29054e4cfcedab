#include "recalculation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xlsx/cell_reference.h"

namespace {

// The rows a formula of row 7 reads, as "sheet:first-last" ("" for its own sheet), or
// "anywhere".
std::string reads(const std::string& formula)
{
    const xlsx::FormulaReads r = xlsx::reads_of(formula, 7, [](std::string_view name) { return name == "人数"; });
    if (r.anywhere)
        return "anywhere";
    std::string out;
    for (const auto& rows : r.rows) {
        if (!out.empty())
            out += ' ';
        out += rows.sheet.value_or("") + ":" + std::to_string(rows.first) + "-" + std::to_string(rows.last);
    }
    return out;
}

}  // namespace

TEST(Recalculation, WhatAFormulaMayRead)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SUM(B2:B5)+$C$9", ":2-5 :9-9"},
        {"COUNTA(名簿!B2:B1000)", "名簿:2-1000"},
        {"'My sheet'!A3:A1", "My sheet:1-3"},
        {"SUM(A:A)", ":1-1048576"},
        {"SUM($3:4)", ":3-4"},
        {"[1]名簿!$B$5+B5", ":5-5"},  // another workbook's cell is no change of this one
        {"\"B5\"&TRUE", ""},
        {"[@ID]*2", ":7-7"},              // its table row
        {"SUBTOTAL(103,名簿表[ID])", "anywhere"},  // a table's whole column
        {"INDIRECT(\"A\"&B1)", "anywhere"},
        {"人数*2", "anywhere"},           // a defined name
        {"ROUND(1.5E+3,0)", ""},
    };
    for (const auto& [formula, expected] : cases)
        EXPECT_EQ(reads(formula), expected) << formula;
}

TEST(Recalculation, WorkbookAsksForAFullCalculationOnLoad)
{
    const std::string open = R"(<workbook xmlns="s"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets>)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {open + R"(<calcPr calcId="191029"/></workbook>)", open + R"(<calcPr calcId="191029" fullCalcOnLoad="1" /></workbook>)"},
        {open + "</workbook>", open + R"(<calcPr fullCalcOnLoad="1"/></workbook>)"},
        {open + "<extLst/></workbook>", open + R"(<calcPr fullCalcOnLoad="1"/><extLst/></workbook>)"},
        {R"(<x:workbook xmlns:x="s"><x:sheets/></x:workbook>)", R"(<x:workbook xmlns:x="s"><x:sheets/><x:calcPr fullCalcOnLoad="1"/></x:workbook>)"},
        {open + R"(<calcPr fullCalcOnLoad="1"/></workbook>)", open + R"(<calcPr fullCalcOnLoad="1"/></workbook>)"},
    };
    for (const auto& [before, after] : cases)
        EXPECT_EQ(xlsx::with_full_calculation_on_load(before, "wb"), after) << before;
}

// Only the cells asked for lose their results, and with them their result's type.
TEST(Recalculation, DropsTheResultsOfTheCellsAskedFor)
{
    const std::string sheet = R"(<worksheet xmlns="s"><sheetData><row r="1">)"
                              R"(<c r="A1" s="2" t="str"><f>B1&amp;"x"</f><v>ax</v></c>)"
                              R"(<c r="B1"><f t="shared" ref="B1:C1" si="0">D1</f><v>3</v></c>)"
                              R"(<c r="C1"><f t="shared" si="0"/><v/></c><c r="D1"><v>4</v></c>)"
                              R"(</row></sheetData></worksheet>)";
    const auto dropped = xlsx::without_formula_results(sheet, "s", [](std::uint32_t, std::uint32_t c) { return c != 2; });
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, R"(<worksheet xmlns="s"><sheetData><row r="1">)"
                        R"(<c r="A1" s="2"><f>B1&amp;"x"</f></c>)"
                        R"(<c r="B1"><f t="shared" ref="B1:C1" si="0">D1</f><v>3</v></c>)"
                        R"(<c r="C1"><f t="shared" si="0"/></c><c r="D1"><v>4</v></c>)"
                        R"(</row></sheetData></worksheet>)");
    EXPECT_EQ(xlsx::without_formula_results(sheet, "s", [](std::uint32_t, std::uint32_t) { return false; }), std::nullopt);
}
