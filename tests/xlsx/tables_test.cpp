/*
 * Checks reading a table part, growing it by one row, and growing the hidden name in the workbook
 * that records a sheet's filter range. The growing tests treat XML as text: they take a sample,
 * change the few characters that should differ and compare the whole result, so a change anywhere
 * else fails too. grow_table works on the XML together with the TablePart that read_table made
 * from it, while the filter name is looked up by sheet index.
 */
#include "tables.h"
#include "xml.h"

#include <gtest/gtest.h>

namespace {

const std::string table_xml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="名簿" displayName='名簿' ref="A1:H6" totalsRowShown="0">)"
    R"(<autoFilter ref="A1:H6"/><tableColumns count="8"><tableColumn id="1" name="日付"/><tableColumn id="2" name="ID"/>)"
    R"(<tableColumn id="3" name="氏名"/><tableColumn id="4" name="都道府県"/><tableColumn id="5" name="市町村"/>)"
    R"(<tableColumn id="6" name="性別"/><tableColumn id="7" name="電話番号"/>)"
    R"(<tableColumn id="8" name="敬称付き"><calculatedColumnFormula>C2&amp;"様"</calculatedColumnFormula></tableColumn>)"
    R"(</tableColumns><tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>)";

}  // namespace

TEST(Tables, ReadsRangeTotalsAndCalculatedColumns)
{
    const xlsx::TablePart table = xlsx::read_table(table_xml, "xl/tables/table1.xml");
    EXPECT_EQ(table.range.ref(), "A1:H6");
    EXPECT_FALSE(table.has_totals_row);
    ASSERT_EQ(table.calculated_columns.size(), 1u);
    EXPECT_EQ(table.calculated_columns[0].column, 8u);
    EXPECT_EQ(table.calculated_columns[0].formula, "C2&\"様\"");

    // The count 18 is the length of the searched attribute with its value, so the two must change
    // together.
    std::string with_totals = table_xml;
    with_totals.replace(with_totals.find("totalsRowShown=\"0\""), 18, "totalsRowCount=\"1\"");
    EXPECT_TRUE(xlsx::read_table(with_totals, "t").has_totals_row);
}

TEST(Tables, GrowsTheTableAndItsFilterOnlyOverTheRowBelow)
{
    std::string expected = table_xml;
    // Two identical lines change two places: the first find meets the ref of the table element,
    // and once that says H7 the second meets the ref of autoFilter.
    expected.replace(expected.find("ref=\"A1:H6\""), 11, "ref=\"A1:H7\"");
    expected.replace(expected.find("ref=\"A1:H6\""), 11, "ref=\"A1:H7\"");
    const xlsx::TablePart table = xlsx::read_table(table_xml, "t");
    EXPECT_EQ(xlsx::grow_table(table_xml, table, 7), expected);
    // A row further down is not next to the table.
    EXPECT_EQ(xlsx::grow_table(table_xml, table, 8), table_xml);
}

TEST(Tables, ReplacesOneAttributeKeepingEverythingElse)
{
    struct Case {
        std::string tag;
        std::optional<std::string> expected;
    };
    // The third case has ref= inside the value of name, which must not be taken for the attribute,
    // and blanks around the real equals sign. In the last one displayref merely ends in the wanted
    // name, so there is nothing to replace.
    const std::vector<Case> cases = {
        {R"(<table id="1" ref="A1:B2">)", R"(<table id="1" ref="A1:B3">)"},
        {R"(<x:table ref='A1:B2' id='1'>)", R"(<x:table ref='A1:B3' id='1'>)"},
        {"<table\n  name=\"ref=&quot;A1:B2&quot;\"\tref = \"A1:B2\"/>", "<table\n  name=\"ref=&quot;A1:B2&quot;\"\tref = \"A1:B3\"/>"},
        {R"(<table displayref="A1:B2"/>)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx::xml::with_attribute(c.tag, "ref", "A1:B3"), c.expected) << c.tag;
}

TEST(Tables, GrowsTheSheetsHiddenFilterRange)
{
    const std::string workbook =
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="a" sheetId="1"/><sheet name="b" sheetId="2"/></sheets>)"
        R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">a!$A$1:$G$9</definedName>)"
        R"(<definedName name="_xlnm._FilterDatabase" localSheetId="1" hidden="1">&apos;b b&apos;!$A$1:$G$6</definedName></definedNames></workbook>)";
    std::string expected = workbook;
    // $G$6 occurs only in the name with localSheetId 1, which ends on row 6 and so may grow to row
    // 7.
    expected.replace(expected.find("$G$6"), 4, "$G$7");
    EXPECT_EQ(xlsx::grow_filter_name(workbook, "w", 1, 7), expected);
    EXPECT_EQ(xlsx::grow_filter_name(workbook, "w", 0, 7), std::nullopt);  // ends on row 9
    EXPECT_EQ(xlsx::grow_filter_name(workbook, "w", 2, 7), std::nullopt);
}
