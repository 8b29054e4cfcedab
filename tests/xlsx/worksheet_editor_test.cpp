/*
 * Checks how a change to one row is worked into a sheet's XML. Small sheets or fixture files are
 * loaded, cells are written to a row, and the resulting text is compared, because styles,
 * attributes and untouched neighbours have to survive exactly. Some tests also load the written
 * workbook again to see that it reads back. A worksheet hands out its changed XML as a series of
 * text pieces, which have to be joined in order.
 */
#include "xlsx/worksheet.h"

#include <gtest/gtest.h>

#include "sheet_helpers.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/error.h"

namespace {

using namespace sheet_helpers;
using test_support::fixture;
using test_support::read_file;
using test_support::read_zip;
using test_support::sheet;
using test_support::workbook_with_sheet;
using xlsx::CellWrite;
using xlsx::Workbook;

// Copies the pieces into one string, since how the text is split is no concern of the comparison.
// The pieces are views, so the text behind them must still exist at the call.
std::string joined(const std::vector<std::string_view>& pieces)
{
    std::string out;
    for (std::string_view piece : pieces)
        out += piece;
    return out;
}

}  // namespace

TEST(WorksheetEditor, AppendReusesAnEmptyRowElementAndKeepsItsStyle)
{
    // Row 2 exists but holds only styled empty cells, so the values go into it and no second row 2
    // is made. A2 keeps its own style 7, while B2 and C2 have no cell yet and take the row's style
    // 5. The empty text still makes a cell, and D2 and row 3 stay as they are.
    std::string xml = edited(sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                   "<row r=\"2\" s=\"5\" customFormat=\"1\" ht=\"30\"><c r=\"A2\" s=\"7\"/><c r=\"D2\" s=\"7\"/></row>"
                                   "<row r=\"3\" ht=\"30\"/>"),
                             2, {text(1, "a"), number(2, "123"), text(3, "")});
    EXPECT_EQ(sheet_data_of(xml),
              "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
              "<row r=\"2\" s=\"5\" customFormat=\"1\" ht=\"30\">"
              "<c r=\"A2\" s=\"7\" t=\"inlineStr\"><is><t>a</t></is></c>"
              "<c r=\"B2\" s=\"5\"><v>123</v></c>"
              "<c r=\"C2\" s=\"5\" t=\"inlineStr\"><is><t></t></is></c>"
              "<c r=\"D2\" s=\"7\"/></row>"
              "<row r=\"3\" ht=\"30\"/></sheetData>");
}

TEST(WorksheetEditor, NewRowsAndCellsGoInSheetOrder)
{
    struct Case {
        const char* name;
        std::string sheet_data;
        std::uint32_t row;
        std::string expected;
    };
    // Each case writes 7 to column B. Rows and cells have to stay in ascending order, so the new
    // one goes between its neighbours, and a self-closing element must first be opened. In the
    // last case spans stays 1:3, because column 2 already lies within it.
    const std::vector<Case> cases = {
        {"empty sheetData element", "", 1,
         "<sheetData><row r=\"1\"><c r=\"B1\"><v>7</v></c></row></sheetData>"},
        {"before a later empty row", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"9\" ht=\"3\"/>", 2,
         "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>7</v></c></row>"
         "<row r=\"9\" ht=\"3\"/></sheetData>"},
        {"self-closing row", "<row r=\"2\" ht=\"24\" />", 2,
         "<sheetData><row r=\"2\" ht=\"24\"><c r=\"B2\"><v>7</v></c></row></sheetData>"},
        {"between cells", "<row r=\"1\" spans=\"1:3\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c></row>", 1,
         "<sheetData><row r=\"1\" spans=\"1:3\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>7</v></c>"
         "<c r=\"C1\"><v>3</v></c></row></sheetData>"},
    };
    for (const auto& c : cases) {
        // An empty sheet_data stands for a sheet whose sheetData element closes itself, so that
        // sheet is written out here.
        std::string sheet_xml = c.sheet_data.empty() ? std::string(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)")
                                                     : sheet(c.sheet_data);
        EXPECT_EQ(sheet_data_of(edited(sheet_xml, c.row, {number(2, "7")})), c.expected) << c.name;
    }
}

TEST(WorksheetEditor, SpansAreWidenedToTakeInNewCells)
{
    // spans gives the first and last column: 1:1 with a new cell in column 3 becomes 1:3. The
    // attributes around it keep their text and order.
    std::string xml = edited(sheet("<row r=\"1\" spans=\"1:1\" x14ac:dyDescent=\"0.2\"><c r=\"A1\"><v>1</v></c></row>"), 1,
                             {text(3, "x")});
    EXPECT_NE(xml.find("<row r=\"1\" spans=\"1:3\" x14ac:dyDescent=\"0.2\">"), std::string::npos) << xml;
}

TEST(WorksheetEditor, OverwrittenCellKeepsItsStyleAndLosesFormulaAndType)
{
    // The old cell is a formula with a text result. Only its reference and style outlive the
    // write; t becomes inlineStr, and cm, vm, f and v go with the old content.
    Workbook book = load(workbook_with_sheet(
        sheet("<row r=\"1\"><c r=\"A1\" s=\"4\" t=\"str\" cm=\"1\" vm=\"2\"><f>UPPER(B1)</f><v>X</v></c></row>")));
    // The value needs three kinds of care: the outer blanks call for xml:space, the markup
    // characters become entities, and the control character, which XML 1.0 cannot hold, becomes
    // _x0001_.
    book.active_sheet().write_cells(1, {text(1, " new\x01 & <old> ")});
    EXPECT_TRUE(book.active_sheet().removed_formula());
    EXPECT_EQ(sheet_data_of(edited_xml(book.active_sheet())),
              "<sheetData><row r=\"1\"><c r=\"A1\" s=\"4\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> "
              "new_x0001_ &amp; &lt;old&gt; </t></is></c></row></sheetData>");

    Workbook reread = load(book.to_bytes());
    EXPECT_EQ(rows_of(reread), (std::vector<std::vector<std::string>>{{"A1= new\x01 & <old> "}}));
}

TEST(WorksheetEditor, DimensionIsKeptCorrect)
{
    // The dimension is worked out from the cells in use, not by widening the declared one. B2 has
    // a value, Z2 only a style, and A3 and C3 are new: rows 2 to 3 and columns A to C give A2:C3.
    std::string xml = edited(sheet("<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"Z2\" s=\"1\"/></row>",
                                   "<dimension ref=\"A1:XFD1048576\"/>"),
                             3, {text(1, "a"), text(3, "c")});
    EXPECT_NE(xml.find("<dimension ref=\"A2:C3\"/>"), std::string::npos) << xml;
}

TEST(WorksheetEditor, OverwrittenSharedFormulaPassesToTheNextCellOfItsGroup)
{
    Workbook book = load(read_file(fixture("cal_shared_formula_simple.xlsx")));
    // B1 carries the formula of the group. Once it is overwritten, B2 must hold the formula as it
    // reads from its own row, A2*2, with the ref cut down to B2:B3. B3 goes on naming the group by
    // si alone, and the cached values 4 and 6 stay.
    book.active_sheet().write_cells(1, {text(2, "x")});
    std::string xml = edited_xml(book.active_sheet());
    EXPECT_NE(xml.find("<c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A2*2</f><v>4</v></c>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"), std::string::npos) << xml;
}

TEST(WorksheetEditor, PrefixedElementsAreWrittenWithTheSheetsPrefix)
{
    Workbook book = load(read_file(fixture("cal_richtext-namespaced.xlsx")));
    xlsx::Worksheet& ws = book.active_sheet();
    std::uint32_t row = ws.last_row_in_use() + 1;
    ws.write_cells(row, {text(1, "追加")});
    std::string xml = edited_xml(ws);
    // Row 2 already exists there, made of styled empty cells: the first of them takes the text.
    EXPECT_EQ(row, 2u);
    // The elements inside the cell need the prefix as much as the cell itself. B2 is not touched
    // and keeps even the blank before its closing slash.
    EXPECT_NE(xml.find("<x:c r=\"A2\" s=\"1\" t=\"inlineStr\"><x:is><x:t>追加</x:t></x:is></x:c><x:c r=\"B2\" s=\"1\" />"),
              std::string::npos);
    Workbook reread = load(book.to_bytes());
    EXPECT_EQ(reread.active_sheet().last_row_in_use(), row);
}

TEST(WorksheetEditor, EditedPiecesStayValidWhenAskedForAgain)
{
    Workbook book =
        load(workbook_with_sheet(sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<dimension ref=\"A1\"/>")));
    xlsx::Worksheet& ws = book.active_sheet();
    ws.write_cells(2, {text(3, "x")});
    const std::vector<std::string_view> first = ws.edited_pieces();
    const std::vector<std::string_view> second = ws.edited_pieces();
    // Both lists are joined only after the second call, so a call that spoiled the text behind the
    // first views could show up here.
    EXPECT_EQ(joined(first), joined(second));
    EXPECT_NE(joined(first).find("<dimension ref=\"A1:C2\"/>"), std::string::npos) << joined(first);
}

TEST(WorksheetEditor, DamagedCellRefusesAChangeToItsRow)
{
    // A2 names no type, so its value should be a number, which x is not.
    Workbook book = load(workbook_with_sheet(
        sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>x</v></c></row>")));
    xlsx::Worksheet& ws = book.active_sheet();
    // Damage in row 2 does not stop an edit of row 1. Row 2 refuses the write even though it is
    // meant for B2 and not for the damaged A2.
    EXPECT_NO_THROW(ws.write_cells(1, {text(2, "b")}));
    EXPECT_THROW(ws.write_cells(2, {text(2, "b")}), xlsx::Error);
}
