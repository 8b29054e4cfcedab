#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "xlsx/cell_reference.h"
#include "support/zip_util.h"
#include "xlsx/error.h"

namespace {

using test_support::fixture;
using test_support::read_file;
using test_support::read_zip;
using test_support::sheet;
using test_support::workbook_with_sheet;
using xlsx::CellWrite;
using xlsx::Workbook;

CellWrite text(std::uint32_t column, std::string value)
{
    return {column, CellWrite::Kind::text, std::move(value)};
}

CellWrite number(std::uint32_t column, std::string digits)
{
    return {column, CellWrite::Kind::number, std::move(digits)};
}

Workbook load(const std::string& bytes)
{
    return Workbook::load_bytes(bytes, "data.xlsx");
}

// The sheet XML after writing `cells` into `row` of a workbook whose sheet is `sheet_xml`.
std::string edited(const std::string& sheet_xml, std::uint32_t row, const std::vector<CellWrite>& cells)
{
    Workbook book = load(workbook_with_sheet(sheet_xml));
    book.active_sheet().write_cells(row, cells);
    return book.active_sheet().edited_xml();
}

std::string sheet_data_of(const std::string& xml)
{
    auto begin = xml.find("<sheetData");
    auto end = xml.find("</sheetData>");
    return xml.substr(begin, end == std::string::npos ? std::string::npos : end + 12 - begin);
}

std::vector<std::vector<std::string>> rows_of(const Workbook& book)
{
    std::vector<std::vector<std::string>> rows;
    book.active_sheet().scan([&](const xlsx::Row& row) {
        std::vector<std::string> texts;
        for (const auto& cell : row.cells)
            texts.push_back(cell.has_value() ? xlsx::cell_name(row.number, cell.column) + "=" + cell.text : "");
        rows.push_back(texts);
        return true;
    });
    return rows;
}

}  // namespace

TEST(Workbook, NewWorkbookHoldsTheFirstRowAndIsDeterministic)
{
    std::vector<CellWrite> header = {text(1, "日付"), text(2, "ID"), text(7, "電話番号")};
    std::string bytes = xlsx::new_workbook(header);
    EXPECT_EQ(bytes, xlsx::new_workbook(header));

    Workbook book = load(bytes);
    EXPECT_EQ(book.active_sheet().last_row_in_use(), 1u);
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 7u);
    EXPECT_EQ(rows_of(book), (std::vector<std::vector<std::string>>{{"A1=日付", "B1=ID", "G1=電話番号"}}));
    EXPECT_NE(book.active_sheet().original_xml().find("<dimension ref=\"A1:G1\"/>"), std::string::npos);
}

TEST(Workbook, RowsAndCellsWithoutReferencesCountOnFromThePreviousOne)
{
    Workbook book = load(workbook_with_sheet(
        sheet("<row><c><v>1</v></c><c t=\"inlineStr\"><is><t> </t></is></c></row><row r=\"4\"><c r=\"C4\"><v>3</v></c><c><v>4</v></c></row><row/>")));
    EXPECT_EQ(rows_of(book), (std::vector<std::vector<std::string>>{{"A1=", "B1= "}, {"C4=", "D4="}, {}}));
    EXPECT_EQ(book.active_sheet().last_row_in_use(), 4u);
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 4u);
}

TEST(Workbook, StyledEmptyCellsAndEmptyRowsAreNotInUse)
{
    Workbook book = load(workbook_with_sheet(sheet(
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"H1\" s=\"2\"/></row>"
        "<row r=\"2\" ht=\"30\" customHeight=\"1\"/><row r=\"3\"><c r=\"B3\"><f>A1</f></c></row>"
        "<row r=\"9\" s=\"1\" customFormat=\"1\"><c r=\"A9\" s=\"1\"/></row>",
        "<dimension ref=\"A1:XFD1048576\"/>")));
    EXPECT_EQ(book.active_sheet().last_row_in_use(), 3u) << "a formula without a cached value is in use";
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 2u);
}

TEST(Workbook, AppendReusesAnEmptyRowElementAndKeepsItsStyle)
{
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

TEST(Workbook, NewRowsAndCellsGoInSheetOrder)
{
    struct Case {
        const char* name;
        std::string sheet_data;
        std::uint32_t row;
        std::string expected;
    };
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
        std::string sheet_xml = c.sheet_data.empty() ? std::string(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)")
                                                     : sheet(c.sheet_data);
        EXPECT_EQ(sheet_data_of(edited(sheet_xml, c.row, {number(2, "7")})), c.expected) << c.name;
    }
}

TEST(Workbook, SpansAreWidenedToTakeInNewCells)
{
    std::string xml = edited(sheet("<row r=\"1\" spans=\"1:1\" x14ac:dyDescent=\"0.2\"><c r=\"A1\"><v>1</v></c></row>"), 1,
                             {text(3, "x")});
    EXPECT_NE(xml.find("<row r=\"1\" spans=\"1:3\" x14ac:dyDescent=\"0.2\">"), std::string::npos) << xml;
}

TEST(Workbook, OverwrittenCellKeepsItsStyleAndLosesFormulaAndType)
{
    Workbook book = load(workbook_with_sheet(
        sheet("<row r=\"1\"><c r=\"A1\" s=\"4\" t=\"str\" cm=\"1\" vm=\"2\"><f>UPPER(B1)</f><v>X</v></c></row>")));
    book.active_sheet().write_cells(1, {text(1, " new\x01 & <old> ")});
    EXPECT_TRUE(book.active_sheet().removed_formula());
    EXPECT_EQ(sheet_data_of(book.active_sheet().edited_xml()),
              "<sheetData><row r=\"1\"><c r=\"A1\" s=\"4\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> "
              "new_x0001_ &amp; &lt;old&gt; </t></is></c></row></sheetData>");

    Workbook reread = load(book.to_bytes());
    EXPECT_EQ(rows_of(reread), (std::vector<std::vector<std::string>>{{"A1= new\x01 & <old> "}}));
}

TEST(Workbook, DimensionIsKeptCorrect)
{
    std::string xml = edited(sheet("<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"Z2\" s=\"1\"/></row>",
                                   "<dimension ref=\"A1:XFD1048576\"/>"),
                             3, {text(1, "a"), text(3, "c")});
    EXPECT_NE(xml.find("<dimension ref=\"A2:C3\"/>"), std::string::npos) << xml;
}

TEST(Workbook, ReplacedFormulaTakesTheCalculationChainAlong)
{
    Workbook book = load(read_file(fixture("lxw_data07.xlsx")));
    book.active_sheet().write_cells(1, {text(1, "no formula")});
    auto before = read_zip(read_file(fixture("lxw_data07.xlsx")));
    auto after = read_zip(book.to_bytes());

    EXPECT_EQ(after.count("xl/calcChain.xml"), 0u);
    EXPECT_EQ(after.at("xl/_rels/workbook.xml.rels").content.find("calcChain"), std::string::npos);
    EXPECT_EQ(after.at("[Content_Types].xml").content.find("calcChain"), std::string::npos);
    EXPECT_NE(after.at("[Content_Types].xml").content.find("/xl/worksheets/sheet1.xml"), std::string::npos);
    for (const auto& [name, entry] : before) {
        if (name == "xl/calcChain.xml" || name == "xl/_rels/workbook.xml.rels" || name == "[Content_Types].xml" ||
            name == "xl/worksheets/sheet1.xml")
            continue;
        EXPECT_EQ(after.at(name).compressed, entry.compressed) << name;
    }
}

TEST(Workbook, OverwrittenSharedFormulaPassesToTheNextCellOfItsGroup)
{
    Workbook book = load(read_file(fixture("cal_shared_formula_simple.xlsx")));
    book.active_sheet().write_cells(1, {text(2, "x")});
    std::string xml = book.active_sheet().edited_xml();
    EXPECT_NE(xml.find("<c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A2*2</f><v>4</v></c>"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"), std::string::npos) << xml;
}

TEST(Workbook, PrefixedElementsAreWrittenWithTheSheetsPrefix)
{
    Workbook book = load(read_file(fixture("cal_richtext-namespaced.xlsx")));
    xlsx::Worksheet& ws = book.active_sheet();
    std::uint32_t row = ws.last_row_in_use() + 1;
    ws.write_cells(row, {text(1, "追加")});
    std::string xml = ws.edited_xml();
    // Row 2 already exists there, made of styled empty cells: the first of them takes the text.
    EXPECT_EQ(row, 2u);
    EXPECT_NE(xml.find("<x:c r=\"A2\" s=\"1\" t=\"inlineStr\"><x:is><x:t>追加</x:t></x:is></x:c><x:c r=\"B2\" s=\"1\" />"),
              std::string::npos);
    Workbook reread = load(book.to_bytes());
    EXPECT_EQ(reread.active_sheet().last_row_in_use(), row);
}

TEST(Workbook, SameEditGivesTheSameBytes)
{
    std::string original = read_file(fixture("lxw_simple01.xlsx"));
    auto edit = [&] {
        Workbook book = load(original);
        book.active_sheet().write_cells(5, {text(1, "a"), number(2, "101")});
        return book.to_bytes();
    };
    EXPECT_EQ(edit(), edit());
}

TEST(Workbook, ActiveSheetFollowsTheWorkbookView)
{
    struct Case {
        const char* file;
        const char* part;
    };
    for (const auto& c : {Case{"lxw_simple03.xlsx", "xl/worksheets/sheet3.xml"},
                          Case{"lxw_firstsheet01.xlsx", "xl/worksheets/sheet20.xml"},
                          Case{"lxw_hide01.xlsx", "xl/worksheets/sheet1.xml"},
                          Case{"cal_minimal_package.xlsx", "sheet1.xml"}}) {
        Workbook book = load(read_file(fixture(c.file)));
        EXPECT_EQ(book.active_sheet().part_name(), c.part) << c.file;
    }
}

TEST(Workbook, DamagedOrHostileInputIsRefusedWithItsCause)
{
    for (const auto& c : test_support::hostile_files()) {
        try {
            Workbook book = load(c.bytes);
            book.active_sheet().scan([](xlsx::Row& row) {
                row.read_values();
                return true;
            });
            ADD_FAILURE() << c.what << ": no error";
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(static_cast<int>(e.kind()), c.kind) << c.what << ": " << e.what();
        }
    }
}

TEST(Workbook, AbsurdCountsDriveNoAllocation)
{
    const std::string strings =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4294967295" uniqueCount="4294967295"><si><t>x</t></si></sst>)";
    Workbook book = load(workbook_with_sheet(
        sheet("<row r=\"1\" spans=\"1:16384\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<dimension ref=\"A1:XFD1048576\"/>"),
        {{"xl/sharedStrings.xml", strings}}));
    EXPECT_EQ(rows_of(book), (std::vector<std::vector<std::string>>{{"A1=x"}}));
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 1u);
}

TEST(Workbook, UnchangedWorkbookKeepsEveryPartsBytes)
{
    for (const char* file : {"lxw_simple01.xlsx", "lxw_data07.xlsx", "cal_richtext-namespaced.xlsx"}) {
        const std::string original = read_file(fixture(file));
        Workbook book = load(original);
        book.active_sheet().last_row_in_use();
        book.active_sheet().write_cells(3, {});
        auto before = read_zip(original);
        auto after = read_zip(book.to_bytes());
        ASSERT_EQ(after.size(), before.size()) << file;
        for (const auto& [name, entry] : before)
            EXPECT_EQ(after.at(name).compressed, entry.compressed) << file << " " << name;
    }
}
