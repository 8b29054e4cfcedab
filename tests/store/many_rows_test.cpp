// Many records added at once, by a conflict copy's merge or by the replay of other PCs' journals:
// each in a row of its own below the last, inside the register's table above its totals, exactly
// where and as they would be added one at a time.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "records/sheet_records.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using test_support::InTempDir;
using test_support::read_file;
using test_support::read_zip;
using test_support::write_file;

// Five records in a table whose totals row (row 7) other sheets and a defined name refer to.
const char* const register_with_totals = "../made/placement_table_totals.xlsx";

store::record person(int n)
{
    return {"2026/3/" + std::to_string(n % 28 + 1), std::to_string(200 + n), "人" + std::to_string(n), "東京都",
            "港区", n % 2 ? "男性" : "女性", "03-" + std::to_string(1000 + n)};
}

// `workbook` with `records` added one at a time, saved after each.
std::string added_one_at_a_time(std::string workbook, const std::vector<store::record>& records)
{
    for (const store::record& r : records) {
        xlsx::Workbook book = xlsx::Workbook::load_bytes(workbook, "data.xlsx", store::sheet_starts_with_header_row);
        store::append(book, r);
        workbook = book.to_bytes();
    }
    return workbook;
}

// The register's sheet, its table, the sheet that reads the totals and the defined names of
// data.xlsx are those of `expected`; the totals stand below the last record, in row `totals_row`.
void expect_as_added_one_at_a_time(const std::string& expected, std::uint32_t totals_row)
{
    const auto parts = read_zip(read_file("data.xlsx"));
    const auto expected_parts = read_zip(expected);
    for (const char* part :
         {"xl/worksheets/sheet1.xml", "xl/tables/table1.xml", "xl/worksheets/sheet2.xml", "xl/workbook.xml"})
        EXPECT_EQ(parts.at(part).content, expected_parts.at(part).content) << part;
    const std::string total = "名簿!$B$" + std::to_string(totals_row);
    EXPECT_NE(parts.at("xl/workbook.xml").content.find(total), std::string::npos) << total;
    EXPECT_NE(parts.at("xl/tables/table1.xml").content.find("ref=\"A1:G" + std::to_string(totals_row) + "\""),
              std::string::npos);
}

}  // namespace

TEST(ManyRows, ACopysNewRecordsAreAddedInARunAboveTheTotals)
{
    InTempDir dir;
    const std::string workbook = read_file(test_support::fixture(register_with_totals));
    std::vector<store::record> added;
    for (int n = 0; n < 40; ++n)
        added.push_back(person(n));
    // Another PC's file with the 40 added, one registration at a time.
    const std::string copy = added_one_at_a_time(workbook, added);
    write_file("data.xlsx", workbook);
    write_file("data.sync-conflict-20260107-101500-ABCDEF7.xlsx", copy);

    const store::MergeOutcome outcome = test_support::merge_conflict_copies(test_support::merge_with_defaults);
    EXPECT_TRUE(outcome.merged);
    EXPECT_EQ(outcome.added, 40);
    const auto records = test_support::records_of_listing(test_support::list_all());
    // The five records, the 40, and the totals row, which a listing shows as it shows any row.
    ASSERT_EQ(records.size(), 46u);
    EXPECT_EQ(std::vector<store::record>(records.begin() + 5, records.begin() + 45), added);
    EXPECT_EQ(records.back()[0], "合計");
    expect_as_added_one_at_a_time(copy, 47);
}

TEST(ManyRows, RegistrationsOfThreePcsAreReplayedInARunAboveTheTotals)
{
    InTempDir dir;
    const std::string workbook = read_file(test_support::fixture(register_with_totals));
    write_file("data.xlsx", workbook);
    fs::create_directory(".stfolder");
    fs::create_directory(store::JOURNAL_FOLDER);
    // 15 registrations on each of three PCs, their times interleaved: replayed in time order.
    const std::int64_t now = std::time(nullptr);
    std::vector<store::record> in_order;
    for (int pc = 1; pc <= 3; ++pc) {
        store::Journal journal;
        journal.pc = "PC" + std::to_string(pc);
        for (int n = 1; n <= 15; ++n) {
            store::JournalEntry e;
            e.pc = journal.pc;
            e.counter = n;
            e.time = now - 1000 + n * 10 + pc;
            e.kind = store::JournalEntry::Kind::registration;
            e.fields = person(pc * 100 + n);
            e.id = std::stoi(e.fields[1]);
            journal.entries.push_back(e);
            journal.last = n;
        }
        write_file(store::journal_path(".", journal.pc), store::encode_journal(journal));
    }
    for (int n = 1; n <= 15; ++n) {
        for (int pc = 1; pc <= 3; ++pc)
            in_order.push_back(person(pc * 100 + n));
    }

    const store::MergeOutcome outcome = test_support::merge_conflict_copies(test_support::merge_with_defaults);
    EXPECT_EQ(outcome.replayed, 45);
    const auto records = test_support::records_of_listing(test_support::list_all());
    ASSERT_EQ(records.size(), 51u);
    EXPECT_EQ(std::vector<store::record>(records.begin() + 5, records.begin() + 50), in_order);
    EXPECT_EQ(records.back()[0], "合計");
    expect_as_added_one_at_a_time(added_one_at_a_time(workbook, in_order), 52);
}

// The merge writes its changes when it ends: a record one copy adds can still take another
// copy's version of it, and a record of the file changed by a copy is written with the adds.
TEST(ManyRows, ARecordAddedFromOneCopyTakesAnothersVersion)
{
    InTempDir dir;
    const auto register_of = [](const std::vector<store::record>& records) {
        std::vector<std::vector<std::string>> rows{{store::HEADER_ROW.begin(), store::HEADER_ROW.end()}};
        for (const auto& r : records)
            rows.emplace_back(r.begin(), r.end());
        return test_support::workbook_of_rows(rows);
    };
    store::record first = person(1), first_moved = person(1), added = person(2), other = person(3);
    first_moved[3] = "大阪府";
    store::record file_record = person(0), file_record_changed = person(0);
    file_record_changed[6] = "090-0000";
    write_file("data.xlsx", register_of({file_record}));
    // Dropbox's name sorts first: its records are added, then Syncthing's versions meet them.
    write_file("data (Taro's conflicted copy 2026-01-07).xlsx", register_of({file_record, first, added}));
    write_file("data.sync-conflict-20260107-101500-ABCDEF7.xlsx",
               register_of({file_record_changed, first_moved, added, other}));

    const store::MergeOutcome outcome = test_support::merge_conflict_copies([](store::MergePlan& plan) {
        EXPECT_EQ(plan.conflicts.size(), 2u);
        for (auto& conflict : plan.conflicts)
            conflict.choice = store::MergeChoice::take_copy;
        return true;
    });
    EXPECT_EQ(outcome.added, 3);
    EXPECT_EQ(outcome.changed, 2);
    EXPECT_EQ(test_support::records_of_listing(test_support::list_all()),
              (std::vector<store::record>{file_record_changed, first_moved, added, other}));
}
