/*
 * Tests the way from a cell's style to its number format, and back when cells are written. The
 * parsing tests give Styles::parse() a styles part and ask kind_of() by cell style index. The
 * writing tests append rows to a workbook in memory, save it to bytes and look into the result,
 * where the styles and format codes that were added can be seen. For that formatted() builds a
 * write with a format, and read_row() reads a row back, putting together the values from a scan
 * and the style index from the sheet's raw XML.
 */
#include "styles.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "sheet_helpers.h"
#include "support/zip_util.h"
#include "xlsx/error.h"
#include "xlsx/number_format.h"
#include "xlsx/workbook.h"

using xlsx::NumberKind;
using xlsx::Styles;

namespace {

const std::string part = "xl/styles.xml";

}  // namespace

TEST(Styles, KindOfEachCellStyle)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
  <numFmts count="3">
    <numFmt numFmtId="164" formatCode="yyyy/m/d"/>
    <numFmt numFmtId="165" formatCode="h:mm;@"/>
    <numFmt numFmtId="14" formatCode="0.00"/>
  </numFmts>
  <cellStyleXfs count="1"><xf numFmtId="22"/></cellStyleXfs>
  <cellXfs count="8">
    <xf numFmtId="0" fontId="0" xfId="0"/>
    <xf numFmtId="164" xfId="0" applyNumberFormat="1"/>
    <xf numFmtId="165"/>
    <xf numFmtId="22"><alignment horizontal="left"/></xf>
    <xf numFmtId="14"/>
    <xf numFmtId="166"/>
    <xf/>
    <xf numFmtId="abc"/>
    <xf numFmtId="20"/>
  </cellXfs>
  <cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>
  <dxfs count="1"><dxf><numFmt numFmtId="166" formatCode="yyyy"/></dxf></dxfs>
</styleSheet>)";
    // An index counts the xf elements of cellXfs alone; if the one in cellStyleXfs counted too,
    // index 0 would be id 22, a date and time. The list holds nine although its count says 8, and
    // index 8 must still be found.
    const Styles styles = Styles::parse(xml, part);
    EXPECT_EQ(styles.kind_of(0), NumberKind::plain);
    EXPECT_EQ(styles.kind_of(1), NumberKind::date);       // custom code
    EXPECT_EQ(styles.kind_of(2), NumberKind::time);
    EXPECT_EQ(styles.kind_of(3), NumberKind::date_time);  // built-in
    EXPECT_EQ(styles.kind_of(4), NumberKind::plain);      // a custom code overrides built-in 14
    EXPECT_EQ(styles.kind_of(5), NumberKind::plain);      // a differential format's numFmt is not a definition
    EXPECT_EQ(styles.kind_of(6), NumberKind::plain);      // no numFmtId: General
    // An id that is not a number is no error; the style falls back to a plain number.
    EXPECT_EQ(styles.kind_of(7), NumberKind::plain);
    EXPECT_EQ(styles.kind_of(8), NumberKind::time);
    EXPECT_EQ(styles.kind_of(9), NumberKind::plain);  // past the last style
    // Above 2,147,483,647, the most a signed 32-bit integer holds, so the index has to be treated
    // as unsigned to be found past the end like 9.
    EXPECT_EQ(styles.kind_of(4'000'000'000u), NumberKind::plain);
}

TEST(Styles, PrefixedStrictPartWithByteOrderMark)
{
    // The cell style xfs come first here: counting them would shift every index by two.
    const std::string xml = "\xEF\xBB\xBF" R"(<?xml version="1.0" encoding="UTF-8"?>
<x:styleSheet xmlns:x="http://purl.oclc.org/ooxml/spreadsheetml/main">
  <x:cellStyleXfs count="2"><x:xf numFmtId="14"/><x:xf numFmtId="14"/></x:cellStyleXfs>
  <x:cellXfs count="3">
    <x:xf numFmtId="0"/>
    <x:xf numFmtId="170"/>
    <x:xf numFmtId="14"/>
  </x:cellXfs>
  <x:numFmts count="1"><x:numFmt numFmtId="170" formatCode="[h]:mm:ss"/></x:numFmts>
</x:styleSheet>)";
    const Styles styles = Styles::parse(xml, part);
    EXPECT_EQ(styles.kind_of(0), NumberKind::plain);
    EXPECT_EQ(styles.kind_of(1), NumberKind::time);  // defined after cellXfs, still found
    EXPECT_EQ(styles.kind_of(2), NumberKind::date);
    // Past the last style. With the two cell style xfs counted in, this index would land on id 170
    // and give a time.
    EXPECT_EQ(styles.kind_of(3), NumberKind::plain);
}

TEST(Styles, MalformedPartThrowsNamingThePart)
{
    const char* cases[] = {
        "<styleSheet><cellXfs><xf numFmtId=\"14\"></cellXfs></styleSheet>",
        "<styleSheet>",
        "",
    };
    for (const char* xml : cases) {
        try {
            Styles::parse(xml, part);
            // Reached only when parse() returned normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "no error for " << xml;
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::malformed_xml) << xml;
            // The message has to carry the name given to parse(), because the text of an XML error
            // alone would not say which part of the workbook is broken.
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

// Writes that ask for a number format: a cell keeps the style it would get when that style has
// the format, else takes one like it with the format, found or added once, with the format's
// code added where the workbook has no id for it.
namespace {

// Three cell styles: 0 is General, 1 has id 14 and the bold font, 2 has the custom id 164 and is
// aligned right. What they differ in besides the format matters below: a style made from 2 must
// keep its alignment, and 1 cannot serve a cell that is not bold.
const std::string styles_with_formats = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="0&quot;円&quot;"/></numFmts>
<fonts count="2"><font><sz val="11"/></font><font><b/><sz val="11"/></font></fonts>
<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>
<borders count="1"><border/></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="14" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"><alignment horizontal="right"/></xf></cellXfs>
</styleSheet>)";

xlsx::CellWrite formatted(std::uint32_t column, xlsx::CellWrite::Kind kind, std::string value, std::uint32_t id,
                          std::string code)
{
    xlsx::CellWrite w{column, kind, std::move(value)};
    // The id is the one the writer knows the code by. The workbook may store the code under
    // another: 170 becomes 165 in the test below.
    w.format = xlsx::NumberFormatName{id, std::move(code)};
    return w;
}

// One cell as read back: its style index comes from the raw XML and the rest from a scan of the
// loaded workbook.
struct ReadCell {
    std::string style;  // the s attribute, as the sheet holds it
    xlsx::NumberFormatName format;
    std::string shown;  // the value through its format
    bool formula = false;
};

// The cells of `row` by column, read back from `bytes`.
std::map<std::uint32_t, ReadCell> read_row(const std::string& bytes, std::uint32_t row)
{
    std::map<std::uint32_t, ReadCell> cells;
    xlsx::Workbook book = sheet_helpers::load(bytes);
    book.active_sheet().scan([&](const xlsx::Row& r) {
        // true lets the scan go on to the next row; the false further down ends it once the wanted
        // row is read. A row that is not there leaves the map empty.
        if (r.number != row)
            return true;
        for (const xlsx::Cell& cell : r.cells) {
            ReadCell& read = cells[cell.column];
            read.format = xlsx::number_format_of(cell);
            read.formula = cell.formula;
            // A formula with a number as its result comes through here as well, since the kind is
            // that of the result. A cell without a format is shown as General, and "?" marks a
            // value its format gives no text for.
            if (cell.kind == xlsx::CellKind::number)
                read.shown = cell.format ? cell.format->render(cell.number, false).value_or("?") : xlsx::format_general(cell.number);
            else
                read.shown = cell.text;
        }
        return false;
    });
    const std::string xml = test_support::read_zip(bytes).at("xl/worksheets/sheet1.xml").content;
    for (auto& [column, cell] : cells) {
        // The closing quote is part of the search, so that A1 does not match A10.
        const std::string start = "<c r=\"" + xlsx::cell_name(row, column) + "\"";
        const auto at = xml.find(start);
        const auto s = xml.find(" s=\"", at);
        // The s attribute counts only if it comes before the end of this cell's tag; otherwise it
        // belongs to a later cell and the style stays empty. The 4 skips the space, the s, the
        // equals sign and the quote.
        if (at != std::string::npos && s < xml.find('>', at))
            cell.style = xml.substr(s + 4, xml.find('"', s + 4) - s - 4);
    }
    return cells;
}

}  // namespace

TEST(Styles, WritesKeepTheNumberFormatTheyAskFor)
{
    using Kind = xlsx::CellWrite::Kind;
    // Row 2 gives the new rows their styles: style 1 in column A and style 2 in column C. Columns
    // D and E have no cell above them.
    const std::string sheet = test_support::sheet(
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>日付</t></is></c></row>)"
        R"(<row r="2"><c r="A2" s="1"><v>46000</v></c><c r="C2" s="2"><v>5</v></c></row>)");
    std::string bytes = test_support::workbook_with_sheet(sheet, {{"xl/styles.xml", styles_with_formats}});
    std::vector<xlsx::CellWrite> record = {
        formatted(1, Kind::number, "46031", 14, "yyyy/m/d"),  // as the style above: kept
        formatted(3, Kind::number, "5", 0, "General"),        // the style above with General
        formatted(4, Kind::number, "312345678", 170, "0#########"),  // a code the workbook lacks
        formatted(5, Kind::formula, "A3+7", 14, "yyyy/m/d"),
    };
    // back() is the formula in column 5, so that write has to stay last in the list.
    record.back().result = xlsx::CellWrite::Result{xlsx::CellKind::number, "46038"};
    // The workbook is saved and loaded again between the two rows, so for row 4 the styles added
    // with row 3 have to be found in the file and not added a second time.
    for (std::uint32_t row : {3u, 4u}) {
        xlsx::Workbook book = sheet_helpers::load(bytes);
        EXPECT_EQ(book.append_row(record), row);
        bytes = book.to_bytes();
    }
    const std::string styles = test_support::read_zip(bytes).at("xl/styles.xml").content;
    // Added once, for both rows: the numFmt, and three cell styles.
    EXPECT_NE(styles.find(R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="0&quot;円&quot;"/><numFmt numFmtId="165" formatCode="0#########"/></numFmts>)"),
              std::string::npos)
        << styles;
    EXPECT_NE(styles.find(R"(<cellXfs count="6">)"), std::string::npos) << styles;
    // Style 2 with its format id changed from 164 to 0: font, fill, border and the alignment
    // inside it are carried over.
    EXPECT_NE(styles.find(R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"><alignment horizontal="right"/></xf>)"),
              std::string::npos)
        << styles;
    for (std::uint32_t row : {3u, 4u}) {
        SCOPED_TRACE(row);
        auto cells = read_row(bytes, row);
        EXPECT_EQ(cells[1].style, "1");
        // 46023 is the first of January 2026, and 8 days more give the ninth.
        EXPECT_EQ(cells[1].shown, "2026/1/9");
        // New styles go behind the three there were, in the order of the record: column 3 gets 3,
        // column 4 gets 4 and column 5 gets 5.
        EXPECT_EQ(cells[3].style, "3");
        EXPECT_EQ(cells[3].format, xlsx::NumberFormatName{});
        EXPECT_EQ(cells[4].style, "4");
        // Asked for as 170, stored as 165, the next id after the 164 in use.
        EXPECT_EQ(cells[4].format, (xlsx::NumberFormatName{165, "0#########"}));
        // The code has ten places and the value nine digits. The leading 0 in the code forces a
        // digit there, which brings the zero in front.
        EXPECT_EQ(cells[4].shown, "0312345678");
        // Not style 1, although that one has id 14 too: it is bold, and this cell has nothing
        // above it to take the bold font from.
        EXPECT_EQ(cells[5].style, "5");
        EXPECT_TRUE(cells[5].formula);
        EXPECT_EQ(cells[5].format, (xlsx::NumberFormatName{14, "yyyy/m/d"}));
        EXPECT_EQ(cells[5].shown, "2026/1/16");  // the result it came with, though it reads a cell written
    }
}

// A workbook with no numFmts of its own (as the program creates them) gets them; a formula
// brings its result and moves its references with its row; a sheet reads shared formulas out.
TEST(Styles, FormulasComeWithTheirResultAndFormatIntoANewWorkbook)
{
    using Kind = xlsx::CellWrite::Kind;
    std::string bytes = xlsx::new_workbook({sheet_helpers::text(1, "日付")});
    xlsx::CellWrite date = formatted(1, Kind::formula, "B5+0", 180, "yyyy\"年\"m\"月\"d\"日\"");
    date.result = xlsx::CellWrite::Result{xlsx::CellKind::number, "46031"};
    // The row the references were written for. The record lands in row 2, so they move by 2 - 5 =
    // -3: B5 becomes B2, and D5 in the next formula becomes D2.
    date.formula_row = 5;
    xlsx::CellWrite named{3, Kind::formula, "\"様\"&D5"};
    // Working the formula out would give 様TRUE, so finding this text in the saved cell shows that
    // the result was taken along and not computed. The spaces at both ends must survive too.
    named.result = xlsx::CellWrite::Result{xlsx::CellKind::text, " 様 "};
    named.formula_row = 5;
    xlsx::CellWrite truth{4, Kind::boolean, "1"};
    {
        xlsx::Workbook book = sheet_helpers::load(bytes);
        // The heading takes up row 1 of the new workbook.
        EXPECT_EQ(book.append_row({date, named, truth}), 2u);
        bytes = book.to_bytes();
    }
    const xlsx::Workbook book = sheet_helpers::load(bytes);
    EXPECT_EQ(book.active_sheet().formulas_in_row(2),
              (std::map<std::uint32_t, std::string>{{1, "B2+0"}, {3, "\"様\"&D2"}}));
    auto cells = read_row(bytes, 2);
    EXPECT_EQ(cells[1].shown, "2026年1月9日");
    // The workbook has no format codes of its own, so the code gets 164, the first id for custom
    // formats, in place of the 180 asked for.
    EXPECT_EQ(cells[1].format, (xlsx::NumberFormatName{164, "yyyy\"年\"m\"月\"d\"日\""}));
    EXPECT_EQ(cells[3].shown, " 様 ");
    // A boolean reads back with no text, so its value is looked for in the sheet's XML below.
    EXPECT_EQ(cells[4].shown, "");
    const std::string sheet_xml = test_support::read_zip(bytes).at("xl/worksheets/sheet1.xml").content;
    EXPECT_NE(sheet_xml.find(R"(<c r="D2" t="b"><v>1</v></c>)"), std::string::npos) << sheet_xml;

    // B2 holds the text of the shared formula, A2*2; the other cells only name its number. Each
    // takes the text moved by its distance from B2: C2 is one column to the right and gets B2*2,
    // B3 one row down and gets A3*2. D3 has a formula of its own, which is read as it stands.
    const xlsx::Workbook shared = sheet_helpers::load(test_support::workbook_with_sheet(test_support::sheet(
        R"(<row r="2"><c r="B2"><f t="shared" ref="B2:C3" si="0">A2*2</f><v>0</v></c><c r="C2"><f t="shared" si="0"/><v>0</v></c></row>)"
        R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>0</v></c><c r="D3"><f>SUM(A1:A2)</f></c></row>)")));
    // Row 3 is asked for first, though the text its shared formula needs stands in row 2, so it
    // must be found whatever row is wanted.
    EXPECT_EQ(shared.active_sheet().formulas_in_row(3),
              (std::map<std::uint32_t, std::string>{{2, "A3*2"}, {4, "SUM(A1:A2)"}}));
    EXPECT_EQ(shared.active_sheet().formulas_in_row(2),
              (std::map<std::uint32_t, std::string>{{2, "A2*2"}, {3, "B2*2"}}));
}
