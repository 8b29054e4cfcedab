/*
 * Runs the record store against a data.xlsx in a temporary directory: creating it, drawing IDs,
 * adding, finding, updating, listing and failing. The workbook is either made by ensure_data_file
 * or written from sheet XML put together here, which allows cells and duplicates that registration
 * would not produce. Results are read back through a lookup, the listing or the raw sheet XML.
 * Failures are told apart by the step and cause of the StoreError thrown, some of them forced by a
 * file system that refuses one chosen call. The directory has to be entered first, because the
 * file names are relative.
 */
#include "store/record_store.h"
#include "support/store_calls.h"

#include "support/faulty_file_system.h"

#include "records/sheet_records.h"
#include "save/data_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "support/temp_dir.h"
#include "support/zip_util.h"

namespace {


using test_support::fixture;
using test_support::InTempDir;
using test_support::read_file;
using test_support::sheet;
using test_support::workbook_with_sheet;
using test_support::write_file;

// The header as a listing prints it: cells parted by tabs, one line a row. Expected listings are
// built by adding record lines to it.
const std::string header_line = "日付\tID\t氏名\t都道府県\t市町村\t性別\t電話番号\n";

// Puts the caller's cell in column B and the name in column C, and leaves the other columns out,
// so the date of such a row lists as None. The row number inside id_cell has to match `row`, and
// the name goes into the XML unescaped, so it must hold no markup characters.
std::string id_row(std::uint32_t row, const std::string& id_cell, const std::string& name)
{
    return "<row r=\"" + std::to_string(row) + "\">" + id_cell + "<c r=\"C" + std::to_string(row) +
           "\" t=\"inlineStr\"><is><t>" + name + "</t></is></c></row>";
}

// A cell without a t attribute holds a number, so number_id(3, 101) gives B3 the number 101. Tests
// that need an ID typed as text write an inlineStr cell instead.
std::string number_id(std::uint32_t row, int id)
{
    return "<c r=\"B" + std::to_string(row) + "\"><v>" + std::to_string(id) + "</v></c>";
}

}  // namespace

TEST(RecordStore, FirstStartCreatesTheFileWithOnlyTheHeaderRow)
{
    InTempDir dir;
    test_support::ensure_data_file();
    EXPECT_EQ(test_support::list_all(test_support::load()), header_line);
    // The listing of the directory also shows that creating the file leaves no temporary or lock
    // file beside it.
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
}

TEST(RecordStore, AnythingAlreadyNamedDataXlsxIsLeftAlone)
{
    InTempDir dir;
    write_file("data.xlsx", "not a workbook");
    test_support::ensure_data_file();
    // The text could not be loaded as a workbook, so a check that tried to open the file and
    // replaced it on failure would destroy it here. That the name is taken has to be enough.
    EXPECT_EQ(read_file("data.xlsx"), "not a workbook");

    std::filesystem::remove("data.xlsx");
    std::filesystem::create_directory("data.xlsx");
    test_support::ensure_data_file();
    EXPECT_TRUE(std::filesystem::is_directory("data.xlsx"));
}

TEST(RecordStore, RegisteredRecordReadsBackAndUpdatesInPlace)
{
    InTempDir dir;
    test_support::ensure_data_file();
    xlsx::Workbook book = test_support::load();
    // The ID is drawn from the IDs in the loaded book, so it comes before the append, and the
    // caller puts it into the record itself.
    int id = test_support::generate_id(book);
    ASSERT_GE(id, 100);
    ASSERT_LE(id, 999);
    const std::string id_text = std::to_string(id);
    store::append(book, {"2026-12-24", id_text, "山田 太郎", "東京都", "千代田区", "男性", "0312345678"});
    test_support::save(book);

    // Loaded anew, so that the lookup reads what was saved and not the book still in memory.
    xlsx::Workbook reread = test_support::load();
    auto found = test_support::find_record(reread, id_text);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (store::found_record{"2026-12-24", id_text, "山田 太郎", "東京都", "千代田区", "男性", "0312345678"}));

    // The ID field of an update is not written: the record keeps its own ID, not "ignored". The
    // other fields are taken as they are, with the spaces around the name and a prefecture that
    // does not exist, and an empty string clears the old text.
    ASSERT_TRUE(test_support::update_record(reread, id_text, {"", "ignored", " 花子 ", "未知県", "", "その他", "090-1"}));
    test_support::save(reread);
    EXPECT_EQ(test_support::list_all(test_support::load()),
              header_line + "\t" + id_text + "\t 花子 \t未知県\t\tその他\t090-1\n");
}

// The sheet holds 101 twice as a number, one ID stored as text, one in full-width digits and a row
// whose ID cell is styled but empty, which the search has to pass over.
TEST(RecordStore, LookupComparesTheIdAsTextAndTheFirstMatchWins)
{
    InTempDir dir;
    write_file("data.xlsx",
               workbook_with_sheet(sheet(id_row(1, "<c r=\"B1\" t=\"inlineStr\"><is><t>ID</t></is></c>", "氏名") +
                                         id_row(2, "<c r=\"B2\" s=\"0\"/>", "no id") +
                                         id_row(3, number_id(3, 101), "upper") +
                                         id_row(4, number_id(4, 101), "lower") +
                                         id_row(5, "<c r=\"B5\" t=\"inlineStr\"><is><t>205</t></is></c>", "text id") +
                                         id_row(6, number_id(6, 7), "seven") +
                                         id_row(7, "<c r=\"B7\" t=\"inlineStr\"><is><t>１２３</t></is></c>",
                                                "full-width text id"))));
    struct Case {
        const char* search_id;
        std::optional<std::string> name;
    };
    // Digits of other scripts and forms count as their plain digit on both sides: "１０１" finds the
    // number 101, and "123" finds the text "１２３". Nothing else is evened out, so "0101", "007" and
    // " 101" find nothing, as they differ as text from 101 and 7.
    const std::vector<Case> cases = {
        {"101", "upper"},  {"0101", std::nullopt}, {"１０１", "upper"},     {"205", "text id"},
        {"7", "seven"},    {"007", std::nullopt},  {"999", std::nullopt}, {"１２３", "full-width text id"},
        {"123", "full-width text id"}, {"¹⁰¹", "upper"}, {"①⓪①", "upper"}, {"١٠١", "upper"},
        {" 101", std::nullopt},
    };
    xlsx::Workbook book = test_support::load();
    for (const auto& c : cases) {
        auto found = test_support::find_record(book, c.search_id);
        ASSERT_EQ(found.has_value(), c.name.has_value()) << c.search_id;
        if (found) {
            EXPECT_EQ((*found)[2], c.name) << c.search_id;
        }
    }

    // With 101 in rows 3 and 4, the update has to pick the same row as the lookup, row 3. Row 4
    // still lists as "lower", with None for the date cell it does not have.
    ASSERT_TRUE(test_support::update_record(book, "101", {"d", "", "changed", "", "", "", ""}));
    test_support::save(book);
    std::string listing = test_support::list_all(test_support::load());
    EXPECT_NE(listing.find("d\t101\tchanged\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("None\t101\tlower\n"), std::string::npos) << listing;
}

TEST(RecordStore, UpdateWithoutAMatchChangesNothing)
{
    InTempDir dir;
    test_support::ensure_data_file();
    xlsx::Workbook book = test_support::load();
    EXPECT_FALSE(test_support::update_record(book, "123", {"a", "", "b", "c", "d", "e", "f"}));
    // Beside returning false, a failed update must leave the sheet unmarked, as a sheet marked as
    // changed would count as having something to save.
    EXPECT_FALSE(book.active_sheet().changed());
}

TEST(RecordStore, NewIdsNeverRepeatOneInTheFile)
{
    InTempDir dir;
    std::string rows = id_row(1, "<c r=\"B1\" t=\"inlineStr\"><is><t>ID</t></is></c>", "h");
    std::uint32_t r = 2;
    // Fills every ID from 100 to 999 but 537 and 902. Multiples of 7, such as 105, are stored as
    // text and the rest as numbers, so a search for free IDs that looked at numbers alone would
    // draw a taken one.
    for (int id = 100; id <= 999; ++id) {
        if (id == 537 || id == 902)
            continue;
        // Some IDs typed as text in a spreadsheet program count as well.
        std::string cell = id % 7 == 0 ? "<c r=\"B" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" +
                                              std::to_string(id) + "</t></is></c>"
                                        : number_id(r, id);
        rows += id_row(r++, cell, "x");
    }
    write_file("data.xlsx", workbook_with_sheet(sheet(rows)));
    xlsx::Workbook book = test_support::load();
    std::set<int> drawn;
    // Drawing does not reserve an ID, so the same book can be asked repeatedly. With two IDs free,
    // 64 draws are enough for both to turn up unless the choice is badly uneven.
    for (int i = 0; i < 64; ++i)
        drawn.insert(test_support::generate_id(book));
    EXPECT_EQ(drawn, (std::set<int>{537, 902}));

    // After the loop r is the first row below the data: 898 IDs fill rows 2 to 899, so the last
    // two go into rows 900 and 901.
    rows += id_row(r, number_id(r, 537), "x") + id_row(r + 1, number_id(r + 1, 902), "x");
    write_file("data.xlsx", workbook_with_sheet(sheet(rows)));
    try {
        test_support::generate_id(test_support::load());
        ADD_FAILURE() << "drew an ID although none is free";
    } catch (const store::StoreError& e) {
        // With the whole range taken, drawing has to end in an error of its own and not go on
        // looking for a free ID.
        EXPECT_EQ(e.step(), store::Step::no_free_id);
    }
}

TEST(RecordStore, LoadFailuresNameTheFileAndTheCause)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        store::Cause cause;
    };
    // Each case leaves something different under the name data.xlsx, from nothing at all to a
    // workbook whose sheet is a chart. The damaged one is cut after 900 bytes, which loses the
    // directory that a zip file keeps at its end.
    const std::vector<Case> cases = {
        {"missing", [] {}, store::Cause::file_not_found},
        {"directory", [] { std::filesystem::create_directory("data.xlsx"); }, store::Cause::is_directory},
        {"text file", [] { write_file("data.xlsx", "日付,ID\n"); }, store::Cause::not_a_workbook},
        {"encrypted", [] { write_file("data.xlsx", read_file(fixture("negative/cal_pass_protected.xlsx"))); },
         store::Cause::encrypted},
        {"damaged", [] { write_file("data.xlsx", read_file(fixture("lxw_simple01.xlsx")).substr(0, 900)); },
         store::Cause::damaged_zip},
        {"chartsheet", [] { write_file("data.xlsx", read_file(fixture("lxw_chartsheet01.xlsx"))); },
         store::Cause::not_a_worksheet},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so that no case finds the file or folder that the one
        // before it made.
        InTempDir dir;
        c.prepare();
        try {
            test_support::load();
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const store::StoreError& e) {
            std::string message = e.what();
            EXPECT_EQ(e.step(), store::Step::read) << c.name;
            EXPECT_TRUE(message.starts_with("data.xlsx: ")) << message;
            EXPECT_EQ(e.cause(), c.cause) << c.name << ": " << message;
        }
    }
}

TEST(RecordStore, SheetTooLargeToListIsRefused)
{
    InTempDir dir;
    write_file("data.xlsx", read_file(fixture("lxw_data03.xlsx")));
    EXPECT_THROW(test_support::list_all(test_support::load()), store::StoreError);
}

// A line break in a cell shows as ↵ in the list, keeping its record on one line; search still
// fills the form with the text as it is.
TEST(RecordStore, LineBreaksInACellKeepItsRecordOnOneLine)
{
    InTempDir dir;
    test_support::ensure_data_file();
    // The name holds the three usual line ends, \n, \r\n and a lone \r, and the city holds the
    // Unicode line separator.
    const std::string name = "山田\n太郎\r\n様\r", city = "市\u2028町";
    const int id = test_support::register_record({"", "", name, "", city, "", ""});
    // A \r\n pair shows as one ↵, not two, so the name has three marks for its three line ends.
    EXPECT_EQ(test_support::list_all(), "日付\tID\t氏名\t都道府県\t市町村\t性別\t電話番号\n"
                                        "\t" + std::to_string(id) + "\t山田↵太郎↵様↵\t\t市↵町\t\t\n");
    const auto found = test_support::find_record(std::to_string(id));
    ASSERT_TRUE(found);
    // XML readers turn a bare carriage return into \n, so an exact match shows that \r and \r\n
    // were written in a form that survives the file.
    EXPECT_EQ(*found->at(2), name);
    EXPECT_EQ(*found->at(4), city);
}

TEST(RecordStore, FailedSaveLeavesNoTrace)
{
    InTempDir dir;
    test_support::ensure_data_file();
    xlsx::Workbook book = test_support::load();
    store::append(book, {"", "123", "", "", "", "", ""});
    // Once the book is loaded, a directory takes the file's place. The folder can still be written
    // to, but the new file cannot be put under its name.
    std::filesystem::remove("data.xlsx");
    std::filesystem::create_directory("data.xlsx");
    EXPECT_THROW(test_support::save(book), store::StoreError);
    // A temporary file could be left in either place, inside the directory now called data.xlsx or
    // beside it, so both are looked at.
    EXPECT_TRUE(std::filesystem::is_empty("data.xlsx"));
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
}

// Search and update both look from row 1: in a sheet without a header row, the record in row 1
// is the one found and the one changed, and the duplicate below it is left alone.
TEST(RecordStore, SearchAndUpdateBothStartAtRowOne)
{
    InTempDir dir;
    // Row 1 holds a record with the same ID as row 3. A search that skipped the first row as a
    // header would return "duplicate".
    write_file("data.xlsx", workbook_with_sheet(sheet(id_row(1, number_id(1, 101), "first") +
                                                      id_row(2, number_id(2, 202), "other") +
                                                      id_row(3, number_id(3, 101), "duplicate"))));
    const auto found = test_support::search_record("101");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->row, 1u);
    EXPECT_EQ(found->cells[2], "first");

    ASSERT_TRUE(test_support::update_record("101", {"", "", "changed", "", "", "", ""}));
    EXPECT_EQ(test_support::list_all(), "None\t101\tchanged\n"
                                 "None\t202\tother\n"
                                 "None\t101\tduplicate\n");
}

// A change the sheet refuses is reported at that step, after a good read.
TEST(RecordStore, ARefusedChangeNamesItsStep)
{
    InTempDir dir;
    // 1048576 is the last row a worksheet can have. With a value there, the next record would need
    // row 1048577.
    write_file("data.xlsx", workbook_with_sheet(sheet(R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row>)")));
    try {
        test_support::register_record({});
        ADD_FAILURE() << "registered below the sheet's last row";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::change);
        EXPECT_EQ(e.cause(), store::Cause::sheet_full) << e.what();
    }
}

// An update writes only the fields that differ from what search shows: a date, a number shown
// through its format, a formula and a truth value the user left alone keep their kind.
TEST(RecordStore, UpdateLeavesCellsTheUserDidNotChange)
{
    InTempDir dir;
    // Style 1 shows a number as a date, and style 2 shows it through the pattern 000-0000-0000.
    const std::string styles =
        R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="000-0000-0000"/></numFmts>)"
        R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>)";
    // Each cell is of a kind that rewriting as text would lose: the date 45296 shows as 2024/1/5,
    // the number 9012345678 as 090-1234-5678, and the others are a formula and a truth value. E2
    // is left out.
    const std::string row_before =
        R"(<row r="2"><c r="A2" s="1"><v>45296</v></c><c r="B2"><v>101</v></c>)"
        R"(<c r="C2" t="inlineStr"><is><t>山田</t></is></c><c r="D2" t="str"><f>"東"&amp;"京都"</f><v>東京都</v></c>)"
        R"(<c r="F2" t="b"><v>1</v></c><c r="G2" s="2"><v>9012345678</v></c></row>)";
    write_file("data.xlsx", workbook_with_sheet(sheet(row_before), {{"xl/styles.xml", styles}}));
    auto sheet_xml = [] { return test_support::read_zip(read_file("data.xlsx")).at("xl/worksheets/sheet1.xml").content; };
    const std::string xml_before = sheet_xml();

    auto found = test_support::find_record("101");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found,
              (store::found_record{"2024/1/5", "101", "山田", "東京都", std::nullopt, "TRUE", "090-1234-5678"}));
    // The form as search fills it, with a new name. The missing city comes back as an empty
    // string, which must count as no change, or an E2 cell would be written.
    store::record form = {"2024/1/5", "", "鈴木", "東京都", "", "TRUE", "090-1234-5678"};
    ASSERT_TRUE(test_support::update_record("101", form));
    // The whole sheet is compared with the old XML in which the name alone is replaced, so a
    // change to the form of any other cell fails the test.
    std::string expected = xml_before;
    expected.replace(expected.find("山田"), std::string("山田").size(), "鈴木");
    EXPECT_EQ(sheet_xml(), expected);

    form[0] = "2024-01-06";
    ASSERT_TRUE(test_support::update_record("101", form));
    // A date that was edited is stored as the text typed, in place of the number, while the cell
    // keeps its style 1.
    EXPECT_NE(sheet_xml().find(R"(<c r="A2" s="1" t="inlineStr"><is><t>2024-01-06</t></is></c>)"), std::string::npos)
        << sheet_xml();

    // Nothing differs: the file is not written at all.
    const std::string bytes = read_file("data.xlsx");
    // The result says that the record was found, not that something was written, so it is true
    // here as well.
    ASSERT_TRUE(test_support::update_record("101", form));
    EXPECT_EQ(read_file("data.xlsx"), bytes);
}

// A file server that refuses to replace a file a spreadsheet program holds open: the cause named
// is that program, whose lock file is beside it, not a write failure.
TEST(RecordStore, AWriteRefusedWhileASpreadsheetProgramHasTheFileIsSaidSo)
{
    test_support::InTempDir dir;
    test_support::ensure_data_file();
    write_file(".~lock.data.xlsx#", ",yamada,office-pc,24.12.2026 10:00,file:///x;");
    const std::string before = test_support::read_file("data.xlsx");
    // Refusing just the rename onto data.xlsx lets the reading and the change go through, so the
    // failure falls in the write step.
    test_support::FaultyFileSystem refusing([](test_support::Call call, const std::string& path) -> std::optional<store::FsResult> {
        if (call == test_support::Call::rename && path.ends_with("/data.xlsx"))
            return test_support::fails_with(store::FsError::access_denied);
        return std::nullopt;
    });
    try {
        test_support::register_record(refusing, {"", "", "山田", "", "", "男性", ""}, [](const std::string&) { return true; });
        ADD_FAILURE() << "saved";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::write);
        // The file system reports no more than a denied access; it is the lock file that turns
        // this into the spreadsheet cause.
        EXPECT_EQ(e.cause(), store::Cause::open_in_spreadsheet);
    }
    EXPECT_EQ(test_support::read_file("data.xlsx"), before);
}

// The data file's folder deleted while meibo runs (on a network share, from another machine):
// every action names the folder that is gone rather than the file, and changes wait for nothing.
TEST(RecordStore, AFolderDeletedWhileRunningIsNamedByEveryAction)
{
    // The working directory is moved by hand here, into a folder below the temporary one, so that
    // this folder can be deleted while the temporary one stays.
    test_support::TempDir dir;
    const std::filesystem::path folder = dir.path() / "gone";
    std::filesystem::create_directory(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    test_support::ensure_data_file();
    const std::string id = std::to_string(test_support::register_record({"", "", "山田", "", "", "男性", ""}));
    // Asked for while the folder still exists, as a working directory that has been deleted can no
    // longer be resolved to a path.
    const std::string gone = test_support::locate_data_file().directory;
    if (!test_support::remove_from_outside(folder)) {
        // A system may refuse to remove a folder that is some process's working directory.
        // GTEST_SKIP returns at once, so the old directory has to be restored before it.
        std::filesystem::current_path(previous);
        GTEST_SKIP() << "the folder cannot be removed while it is the working directory here";
    }
    // Search and update use the ID registered before the deletion, so a missing record cannot be
    // the reason for their failure.
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"search", [&] { test_support::find_record(id); }},
        {"register", [] { test_support::register_record({"", "", "佐藤", "", "", "女性", ""}); }},
        {"update", [&] { test_support::update_record(id, {"", "", "山田", "", "", "女性", ""}); }},
        {"list", [] { test_support::list_all(); }},
    };
    for (const auto& [action, run] : actions) {
        try {
            run();
            ADD_FAILURE() << action << ": no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.cause(), store::Cause::folder_missing) << action << ": " << e.what();
            EXPECT_EQ(e.path(), gone) << action;
        }
    }
    // Leaves the deleted folder, so that later tests in the same process start from a directory
    // that exists.
    std::filesystem::current_path(previous);
}

// A program that holds the file open and lets nobody read it (Windows allows that) is named as the
// cause, not the user's permissions; nothing is written.
TEST(RecordStore, AFileHeldOpenAgainstReadingIsSaidSo)
{
    test_support::InTempDir dir;
    test_support::ensure_data_file();
    const std::string before = test_support::read_file("data.xlsx");
    // Just the read of data.xlsx fails, and with in_use, not access_denied. No lock file is
    // written here, so the cause has to come from that error alone.
    test_support::FaultyFileSystem holding([](test_support::Call call, const std::string& path) -> std::optional<store::FsResult> {
        if (call == test_support::Call::read && path.ends_with("data.xlsx"))
            return test_support::fails_with(store::FsError::in_use);
        return std::nullopt;
    });
    try {
        test_support::register_record(holding, {"", "", "山田", "", "", "男性", ""}, [](const std::string&) { return true; });
        ADD_FAILURE() << "saved";
    } catch (const store::StoreError& e) {
        // The step is read: the registration stops before it has a book to change.
        EXPECT_EQ(e.step(), store::Step::read);
        EXPECT_EQ(e.cause(), store::Cause::held_open_unreadable);
    }
    EXPECT_EQ(test_support::read_file("data.xlsx"), before);
}
