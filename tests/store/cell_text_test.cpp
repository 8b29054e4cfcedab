#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/cell_reference.h"
#include "xlsx/workbook.h"

namespace {

// Cell styles 0-5: General, built-in date (14), date-time (22), time (20), a custom date code,
// a text format.
const std::string styles_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="@&quot;様&quot;"/></numFmts>
<cellXfs count="6">
<xf numFmtId="0"/>
<xf numFmtId="14" applyNumberFormat="1"/>
<xf numFmtId="22" applyNumberFormat="1"/>
<xf numFmtId="20" applyNumberFormat="1"/>
<xf numFmtId="164" applyNumberFormat="1"/>
<xf numFmtId="165" applyNumberFormat="1"/>
</cellXfs>
</styleSheet>)";

const std::string shared_strings_xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">
<si><t>plain</t></si>
<si><r><t>a</t></r><r><rPr><b/></rPr><t>b</t></r></si>
<si><t>漢字</t><rPh sb="0" eb="2"><t>カンジ</t></rPh><phoneticPr fontId="1"/></si>
<si><t xml:space="preserve">  </t></si>
<si><t>_x0041_B</t></si>
</sst>)";

// cell_text of cell A1 when `cell_xml` is the only cell of the sheet.
std::string text_of(const std::string& cell_xml, const std::string& workbook_pr = "")
{
    const std::string bytes = test_support::workbook_with_sheet(
        test_support::sheet("<row r=\"1\">" + cell_xml + "</row>"),
        {{"xl/sharedStrings.xml", shared_strings_xml}, {"xl/styles.xml", styles_xml}}, workbook_pr);
    const xlsx::Workbook workbook = xlsx::Workbook::load_bytes(bytes, "data.xlsx");
    std::optional<std::string> text;
    workbook.active_sheet().scan([&](const xlsx::Row& row) {
        if (const xlsx::Cell* cell = row.find(1))
            text = store::cell_text(*cell);
        return false;
    });
    return text.value_or("(no cell A1)");
}

// cell_text of every cell of a real workbook's active sheet, by cell name.
std::map<std::string, std::string> texts_of_fixture(const std::string& name)
{
    const xlsx::Workbook workbook = xlsx::Workbook::load_file(test_support::fixture(name).string());
    std::map<std::string, std::string> texts;
    workbook.active_sheet().scan([&](const xlsx::Row& row) {
        for (const xlsx::Cell& cell : row.cells)
            texts[xlsx::cell_name(row.number, cell.column)] = store::cell_text(cell);
        return true;
    });
    return texts;
}

struct Case {
    std::string cell_xml;
    std::string expected;
};

}  // namespace

TEST(CellText, EachKindOfValue)
{
    const Case cases[] = {
        {R"(<c r="A1"><v>101</v></c>)", "101"},
        {R"(<c r="A1" t="n"><v>1.5</v></c>)", "1.5"},
        {R"(<c r="A1"><v>-5</v></c>)", "-5"},
        {R"(<c r="A1"><v>0.1</v></c>)", "0.1"},
        {R"(<c r="A1"><v>1.2E+20</v></c>)", "1.2E+20"},
        {R"(<c r="A1" t="s"><v>0</v></c>)", "plain"},
        {R"(<c r="A1" t="s"><v>1</v></c>)", "ab"},        // rich text runs joined
        {R"(<c r="A1" t="s"><v>2</v></c>)", "漢字"},      // the phonetic reading is not part of the text
        {R"(<c r="A1" t="s"><v>3</v></c>)", "  "},
        {R"(<c r="A1" t="s"><v>4</v></c>)", "AB"},
        {R"(<c r="A1" t="inlineStr"><is><t>inline</t></is></c>)", "inline"},
        {R"(<c r="A1" t="inlineStr"><is><r><t>x</t></r><r><t>y</t></r></is></c>)", "xy"},
        {R"(<c r="A1" t="inlineStr"><is><t>_x0041__x000D_</t></is></c>)", "A\r"},
        {R"(<c r="A1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)", "ab"},
        {R"(<c r="A1" t="str"><f>CHAR(65)</f><v>_x0041_</v></c>)", "A"},
        {R"(<c r="A1"><f>1+1</f></c>)", "None"},           // never calculated
        {R"(<c r="A1"><f>1+1</f><v>2</v></c>)", "2"},
        {R"(<c r="A1" s="1"/>)", "None"},
        {R"(<c r="A1" t="b"><v>1</v></c>)", "TRUE"},
        {R"(<c r="A1" t="b"><v>0</v></c>)", "FALSE"},
        {R"(<c r="A1" t="e"><v>#N/A</v></c>)", "#N/A"},
        {R"(<c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)", "#DIV/0!"},
        // An ISO date without a format shows as General shows it: its serial.
        {R"(<c r="A1" t="d"><v>2026-12-24T13:45:00</v></c>)", "46380.5729166667"},
        {R"(<c r="A1" t="d"><v>2026-12-24</v></c>)", "46380"},
        {R"(<c r="A1" t="d"><v>1899-12-01</v></c>)", "1899-12-01"},  // before any serial
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.cell_xml), c.expected) << c.cell_xml;
}

TEST(CellText, NumbersReadThroughTheirStyle)
{
    // 46380 is 2026-12-24 in the 1900 date system; 0.5729166667 of a day is 13:45:00.
    const Case cases[] = {
        {R"(<c r="A1" s="1"><v>46380</v></c>)", "2026/12/24"},
        {R"(<c r="A1" s="4"><v>46380</v></c>)", "2026-12-24"},
        {R"(<c r="A1" s="2"><v>46380.5729166667</v></c>)", "2026/12/24 13:45"},
        {R"(<c r="A1" s="3"><v>0.5729166667</v></c>)", "13:45"},
        {R"(<c r="A1" s="0"><v>46380</v></c>)", "46380"},
        {R"(<c r="A1"><v>46380</v></c>)", "46380"},
        {R"(<c r="A1" s="1"><v>-1</v></c>)", "-1"},  // before the first date: shown as the number
        // Texts and ISO dates show through the format too.
        {R"(<c r="A1" s="5" t="s"><v>0</v></c>)", "plain様"},
        {R"(<c r="A1" s="5" t="inlineStr"><is><t>山田</t></is></c>)", "山田様"},
        {R"(<c r="A1" s="5"><v>12</v></c>)", "12"},
        {R"(<c r="A1" s="1" t="d"><v>2026-12-24T13:45:00</v></c>)", "2026/12/24"},
        {R"(<c r="A1" s="3" t="d"><v>13:45:00</v></c>)", "13:45"},
        {R"(<c r="A1" s="1" t="d"><v>tomorrow</v></c>)", "tomorrow"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.cell_xml), c.expected) << c.cell_xml;
}

TEST(CellText, DateSystemOfTheWorkbook)
{
    struct DateCase {
        std::string workbook_pr;
        std::string cell_xml;
        std::string expected;
    };
    // The 1904 system counts from 1904-01-01: the same serial falls 1462 days later.
    const DateCase cases[] = {
        {R"(<workbookPr date1904="1"/>)", R"(<c r="A1" s="1"><v>46380</v></c>)", "2030/12/25"},
        {R"(<workbookPr date1904="true"/>)", R"(<c r="A1" s="1"><v>46380</v></c>)", "2030/12/25"},
        {R"(<workbookPr date1904="1"/>)", R"(<c r="A1" s="2"><v>46380.5729166667</v></c>)", "2030/12/25 13:45"},
        {R"(<workbookPr date1904="1"/>)", R"(<c r="A1" s="3"><v>0.5729166667</v></c>)", "13:45"},
        {R"(<workbookPr date1904="0"/>)", R"(<c r="A1" s="1"><v>46380</v></c>)", "2026/12/24"},
        {R"(<workbookPr/>)", R"(<c r="A1" s="1"><v>46380</v></c>)", "2026/12/24"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.cell_xml, c.workbook_pr), c.expected) << c.workbook_pr << " " << c.cell_xml;
}

TEST(CellText, RealWorkbookWithBuiltinDateAndTimeFormats)
{
    const auto texts = texts_of_fixture("lxw_simple04.xlsx");
    EXPECT_EQ(texts.at("A1"), "12:00");      // 0.5, numFmtId 20
    EXPECT_EQ(texts.at("A2"), "2013/1/27");  // 41301, numFmtId 14
}

TEST(CellText, RealWorkbookAroundTheMissingLeapDayOf1900)
{
    // Column A holds serials in the format "[$-F800]dddd\,\ mmmm\ dd\,\ yyyy", the system's
    // long date, which a Japanese system writes yyyy年M月d日; the 1900 date system has its
    // 29 February.
    const auto texts = texts_of_fixture("rxl_dates-leap-year-1900-xlsx.xlsx");
    const std::map<std::string, std::string> expected = {
        {"A2", "1900年1月1日"},   {"A4", "1900年2月28日"},
        {"A5", "1900年2月29日"},  {"A6", "1900年3月1日"},
        {"A7", "1903年12月31日"}, {"A8", "1904年1月1日"},
        {"B5", "1900-02-29 08:00:00"},         {"C5", "FALSE"},
        {"C6", "TRUE"},                        {"A1", "dttm"},
    };
    for (const auto& [name, text] : expected) {
        ASSERT_TRUE(texts.contains(name)) << name;
        EXPECT_EQ(texts.at(name), text) << name;
    }
}

// Workbooks written by ExcelJS and SheetJS: dates and numbers as the spreadsheet shows them
// through their number formats, in either date system.
TEST(CellText, RealWorkbooksWithNumberFormats)
{
    const std::map<std::string, std::string> expected = {
        {"A1", "2019年5月1日"},
        {"A2", "R1.5.4"},
        {"A3", "令和1年05月05日(日)"},
        {"A4", "2019/5/1"},
        {"A5", "080-1234-5678"},
        {"A6", "1,234,567.89"},
        {"A7", "12.5%"},
        {"A8", "1:30 PM"},
    };
    for (const char* name : {"exceljs_formats.xlsx", "exceljs_formats_1904.xlsx", "sheetjs_formats.xlsx"}) {
        SCOPED_TRACE(name);
        const auto texts = texts_of_fixture(std::string("../made/") + name);
        for (const auto& [cell, text] : expected) {
            ASSERT_TRUE(texts.contains(cell)) << cell;
            EXPECT_EQ(texts.at(cell), text) << cell;
        }
    }
}
