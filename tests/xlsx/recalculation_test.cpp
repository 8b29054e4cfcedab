/*
 * Checks that an edit drops the stored formula results it may have made stale, and keeps the
 * others. reads_of tells which cells a formula may read, without_formula_results strips results
 * from a sheet's XML, and with_full_calculation_on_load marks the workbook for recalculation when
 * it is opened. The last test follows the whole path through a Workbook: a cell is written, the
 * book is saved, and the saved parts show which results went.
 */
#include "recalculation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sheet_helpers.h"
#include "support/zip_util.h"
#include "xlsx/cell_reference.h"
#include "xlsx/workbook.h"

namespace {

// The cells a formula of row 7 reads, as "sheet:first-last" ("" for its own sheet), or
// "anywhere".
std::string reads(const std::string& formula)
{
    // The formula is taken to stand in row 7, so [@ID] reads A7 to XFD7, and 人数 is the one defined
    // name it knows.
    const xlsx::FormulaReads r = xlsx::reads_of(formula, 7, [](std::string_view name) { return name == "人数"; });
    // This outweighs the ranges: a formula that may read any cell cannot be described by a list of
    // them.
    if (r.anywhere)
        return "anywhere";
    std::string out;
    for (const auto& range : r.ranges) {
        if (!out.empty())
            out += ' ';
        out += range.sheet.value_or("") + ":" + xlsx::column_letters(range.first_column) + std::to_string(range.first) +
               "-" + xlsx::column_letters(range.last_column) + std::to_string(range.last);
    }
    return out;
}

}  // namespace

TEST(Recalculation, WhatAFormulaMayRead)
{
    // Corners come out in order, A3:A1 as A1-A3, and whole columns or rows run to the sheet's
    // edges, row 1048576 and column XFD. An empty text means that no cell of this workbook is
    // read.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SUM(B2:C5)+$C$9", ":B2-C5 :C9-C9"},
        {"COUNTA(名簿!B2:B1000)", "名簿:B2-B1000"},
        {"'My sheet'!A3:A1", "My sheet:A1-A3"},
        {"SUM($A:B)", ":A1-B1048576"},
        {"SUM($3:4)", ":A3-XFD4"},
        {"[1]名簿!$B$5+B5", ":B5-B5"},  // another workbook's cell is no change of this one
        {"\"B5\"&TRUE", ""},
        {"[@ID]*2", ":A7-XFD7"},            // its table row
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
    // Left without its closing tag, so that each case can add its own ending.
    const std::string open = R"(<workbook xmlns="s"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets>)";
    // An existing calcPr gains the attribute. Otherwise a new one goes in before extLst or the
    // closing tag, since the schema fixes the order of elements, and it takes the root's prefix. A
    // flag already set leaves the text unchanged.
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
    // The callback gets row and column, and this one asks for every column but B, so B1 keeps its
    // 3. D1 is asked for too, but it holds no formula: its 4 is data and must stay.
    const auto dropped = xlsx::without_formula_results(sheet, "s", [](std::uint32_t, std::uint32_t c) { return c != 2; });
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, R"(<worksheet xmlns="s"><sheetData><row r="1">)"
                        R"(<c r="A1" s="2"><f>B1&amp;"x"</f></c>)"
                        R"(<c r="B1"><f t="shared" ref="B1:C1" si="0">D1</f><v>3</v></c>)"
                        R"(<c r="C1"><f t="shared" si="0"/></c><c r="D1"><v>4</v></c>)"
                        R"(</row></sheetData></worksheet>)");
    // With nothing dropped there is no new text, and the optional is empty.
    EXPECT_EQ(xlsx::without_formula_results(sheet, "s", [](std::uint32_t, std::uint32_t) { return false; }), std::nullopt);
}

// A change to row 2 drops the results of what reads it, directly or through other formulas and
// sheets, and keeps the others'.
TEST(Recalculation, AChangeDropsTheResultsThatMayReadIt)
{
    const std::string register_sheet = test_support::sheet(
        R"(<row r="2"><c r="B2"><v>5</v></c></row>)"
        R"(<row r="5"><c r="C5"><f>SUM(B2:B3)</f><v>5</v></c><c r="D5"><f>C5*2</f><v>10</v></c>)"
        R"(<c r="E5"><f>B9</f><v>0</v></c></row>)");
    const std::string summary = test_support::sheet(R"(<row r="1"><c r="A1"><f>名簿!D5</f><v>10</v></c>)"
                                                    R"(<c r="B1"><f>名簿!E5</f><v>0</v></c></row>)");
    xlsx::Workbook book =
        sheet_helpers::load(test_support::workbook_with_sheets({{"名簿", register_sheet}, {"集計", summary}}, 0));
    // Writing 7 to B2 touches the range that C5 sums, and D5 reads C5 in turn. E5 reads B9, so its
    // result stays.
    book.active_sheet().write_cells(2, {sheet_helpers::number(2, "7")});
    const auto parts = test_support::read_zip(book.to_bytes());
    const std::string& first = parts.at("xl/worksheets/sheet1.xml").content;
    const std::string& second = parts.at("xl/worksheets/sheet2.xml").content;
    EXPECT_NE(first.find(R"(<c r="C5"><f>SUM(B2:B3)</f></c><c r="D5"><f>C5*2</f></c>)"), std::string::npos) << first;
    EXPECT_NE(first.find(R"(<c r="E5"><f>B9</f><v>0</v></c>)"), std::string::npos) << first;
    // This sheet was not written to, yet A1 loses its result through D5 on the other sheet.
    EXPECT_NE(second.find(R"(<c r="A1"><f>名簿!D5</f></c><c r="B1"><f>名簿!E5</f><v>0</v></c>)"), std::string::npos)
        << second;
    EXPECT_NE(parts.at("xl/workbook.xml").content.find("fullCalcOnLoad=\"1\""), std::string::npos);
}
