/*
 * Checks whole workbooks: bytes are loaded into a Workbook, read or edited through its active
 * sheet or its custom properties, and written with to_bytes. The result is loaded again or opened
 * as a plain zip, so both its meaning and its stored parts can be compared. Parts that an edit
 * does not concern are compared in compressed form, which is stricter than comparing their
 * content. Damaged input has to end in an xlsx::Error of the expected kind.
 */
#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include <map>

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

}  // namespace

TEST(Workbook, NewWorkbookHoldsTheFirstRowAndIsDeterministic)
{
    // Columns 3 to 6 are left out, so C1 to F1 get no cells at all, yet the last column and the
    // dimension reach G.
    std::vector<CellWrite> header = {text(1, "日付"), text(2, "ID"), text(7, "電話番号")};
    std::string bytes = xlsx::new_workbook(header);
    // Nothing that varies from call to call may enter the package, or equal cells would give
    // different bytes.
    EXPECT_EQ(bytes, xlsx::new_workbook(header));

    Workbook book = load(bytes);
    EXPECT_EQ(book.active_sheet().last_row_in_use(), 1u);
    EXPECT_EQ(book.active_sheet().last_column_in_use(), 7u);
    EXPECT_EQ(rows_of(book), (std::vector<std::vector<std::string>>{{"A1=日付", "B1=ID", "G1=電話番号"}}));
    EXPECT_NE(read_zip(bytes).at("xl/worksheets/sheet1.xml").content.find("<dimension ref=\"A1:G1\"/>"),
              std::string::npos);
}

TEST(Workbook, ReplacedFormulaTakesTheCalculationChainAlong)
{
    Workbook book = load(read_file(fixture("lxw_data07.xlsx")));
    // The text replaces a formula in row 1. The calculation chain lists cells with formulas, so
    // the part is dropped together with its relationship and its content type; an entry left
    // behind would point at a part that is gone.
    book.active_sheet().write_cells(1, {text(1, "no formula")});
    auto before = read_zip(read_file(fixture("lxw_data07.xlsx")));
    auto after = read_zip(book.to_bytes());

    EXPECT_EQ(after.count("xl/calcChain.xml"), 0u);
    EXPECT_EQ(after.at("xl/_rels/workbook.xml.rels").content.find("calcChain"), std::string::npos);
    EXPECT_EQ(after.at("[Content_Types].xml").content.find("calcChain"), std::string::npos);
    EXPECT_NE(after.at("[Content_Types].xml").content.find("/xl/worksheets/sheet1.xml"), std::string::npos);
    // The five skipped parts are those allowed to differ or, for the chain, to be missing. The
    // rest must keep their compressed bytes, and at() throws if one of them has been lost.
    for (const auto& [name, entry] : before) {
        if (name == "xl/calcChain.xml" || name == "xl/_rels/workbook.xml.rels" || name == "[Content_Types].xml" ||
            name == "xl/worksheets/sheet1.xml" || name == "xl/workbook.xml")
            continue;
        EXPECT_EQ(after.at(name).compressed, entry.compressed) << name;
    }
}

TEST(Workbook, SameEditGivesTheSameBytes)
{
    std::string original = read_file(fixture("lxw_simple01.xlsx"));
    // Each call loads the original anew, so the two results share no workbook state.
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
    // The active sheet need not be the first one. The last package keeps its sheet outside
    // xl/worksheets, so the part name has to come from the package itself and not from a fixed
    // folder.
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
    // Damage may show at load or only when cells are read, so both happen inside the try. The
    // callback returns true to go on through the rows, and read_values makes the values be read as
    // well. An exception of another type is not caught here and fails the test.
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

TEST(Workbook, ACompressedSizeBeyondTheFileIsNotBelieved)
{
    // The directory claims 1.6 GB of compressed styles; the data itself is a few hundred bytes.
    // The directory disagrees with the local header: the package is refused as damaged, without
    // room being made for the claim.
    std::string bytes = read_file(fixture("lxw_simple01.xlsx"));
    // In a zip's central directory 46 fixed bytes stand before the name, so stepping back 46 gives
    // the start of the entry. The name also stands in the local header earlier in the file, hence
    // rfind.
    const std::size_t header = bytes.rfind("xl/styles.xml") - 46;
    // Bytes 20 to 23 of the entry are the compressed size, lowest byte first: 00 00 00 60 is
    // 0x60000000, or 1,610,612,736.
    bytes[header + 20] = bytes[header + 21] = bytes[header + 22] = '\0';
    bytes[header + 23] = '\x60';
    try {
        load(bytes);
        ADD_FAILURE() << "no error";
    } catch (const xlsx::Error& e) {
        EXPECT_EQ(e.kind(), xlsx::ErrorKind::damaged_zip) << e.what();
    }
}

TEST(Workbook, UnchangedWorkbookKeepsEveryPartsBytes)
{
    for (const char* file : {"lxw_simple01.xlsx", "lxw_data07.xlsx", "cal_richtext-namespaced.xlsx"}) {
        const std::string original = read_file(fixture(file));
        Workbook book = load(original);
        // Neither asking for the last row nor writing an empty list of cells may count as a
        // change.
        book.active_sheet().last_row_in_use();
        book.active_sheet().write_cells(3, {});
        auto before = read_zip(original);
        auto after = read_zip(book.to_bytes());
        // With equal counts, finding each old name in the new package proves that both hold the
        // same parts.
        ASSERT_EQ(after.size(), before.size()) << file;
        for (const auto& [name, entry] : before)
            EXPECT_EQ(after.at(name).compressed, entry.compressed) << file << " " << name;
    }
}

TEST(Workbook, CustomPropertiesAreSetWhileEveryOtherStays)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"no properties part", xlsx::new_workbook({text(1, "日付")})},
        {"an empty properties element", read_file(fixture("cal_issue_174.xlsx"))},
        {"a properties element with an end tag", read_file(fixture("cal_date_1904.xlsx"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook first = load(c.bytes);
        first.set_custom_property("other", "kept & <escaped>");
        first.set_custom_property("meibo.journal.PC1", "3");
        Workbook second = load(first.to_bytes());
        // The prefix selects the names but is not cut off from the keys.
        EXPECT_EQ(second.custom_properties("meibo."), (std::map<std::string, std::string>{{"meibo.journal.PC1", "3"}}));
        // PC1 exists and is replaced while PC2 is added, so three properties are left in the end,
        // not four.
        second.set_custom_property("meibo.journal.PC1", "4");
        second.set_custom_property("meibo.journal.PC2", "1");
        const std::string bytes = second.to_bytes();
        // Writing must leave the workbook as it was, so that a second to_bytes gives the same
        // result.
        EXPECT_EQ(bytes, second.to_bytes());
        Workbook third = load(bytes);
        EXPECT_EQ(third.custom_properties(""),
                  (std::map<std::string, std::string>{
                      {"meibo.journal.PC1", "4"}, {"meibo.journal.PC2", "1"}, {"other", "kept & <escaped>"}}));
        // Each property has a number of its own, as spreadsheet programs require.
        const std::string xml = read_zip(bytes).at("docProps/custom.xml").content;
        for (const char* pid : {"pid=\"2\"", "pid=\"3\"", "pid=\"4\""})
            EXPECT_EQ(xml.find(pid), xml.rfind(pid)) << pid;
        EXPECT_EQ(third.active_sheet().last_row_in_use(), load(c.bytes).active_sheet().last_row_in_use());
    }
}
