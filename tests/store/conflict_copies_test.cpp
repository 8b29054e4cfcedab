// Conflict copies that sync clients leave beside the register when two PCs saved before either
// had the other's change: found by their names, merged back by ID, and moved aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "lease/data_file_lock.h"
#include "lease/lock_file.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "sync/conflict_copies.h"
#include "xlsx/native_path.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using store::MergeChoice;
using store::SyncClient;
using test_support::InTempDir;
using test_support::read_file;
using test_support::write_file;

// A register holding the header row and `records`, IDs as numbers, as the program writes them.
std::string register_of(const std::vector<store::record>& records)
{
    std::vector<std::vector<std::string>> rows{{store::HEADER_ROW.begin(), store::HEADER_ROW.end()}};
    for (const auto& r : records)
        rows.emplace_back(r.begin(), r.end());
    return test_support::workbook_of_rows(rows);
}

// The data rows of the register, as the store lists them.
std::vector<store::record> records_in(const std::string& listing)
{
    return test_support::records_of_listing(listing);
}

const store::record yamada = {"2026/1/5", "101", "山田太郎", "東京都", "港区", "男性", "03-1111"};
const store::record sato = {"2026/1/6", "102", "佐藤花子", "東京都", "新宿区", "女性", "03-2222"};
// Sato moved: three fields differ, still the same person.
const store::record sato_moved = {"2026/2/1", "102", "佐藤花子", "大阪府", "北区", "女性", "03-2222"};
const store::record suzuki = {"2026/1/7", "103", "鈴木一郎", "京都府", "左京区", "男性", "075-333"};
// Registered under 103 on another PC at the same time as Suzuki.
const store::record tanaka = {"2026/1/7", "103", "田中次郎", "北海道", "札幌市", "男性", "011-444"};

const char* const syncthing_copy = "data.sync-conflict-20260107-101500-ABCDEF7.xlsx";
const char* const dropbox_copy = "data (Taro's conflicted copy 2026-01-07).xlsx";

}  // namespace

TEST(ConflictCopies, NamesOfEachSyncClientAreKnownAndOnlyThose)
{
    struct Case {
        const char* name;
        const char* of;
        std::optional<SyncClient> client;
        bool onedrive_folder = false;
    };
    const Case cases[] = {
        {"data.sync-conflict-20260107-101500-ABCDEF7.xlsx", "data.xlsx", SyncClient::syncthing},
        {"data.sync-conflict-20260107-101500.xlsx", "data.xlsx", SyncClient::syncthing},  // before devices were named
        {"data (Taro's conflicted copy 2026-01-07).xlsx", "data.xlsx", SyncClient::dropbox},
        {"data (Taro の競合コピー 2026-01-07).xlsx", "data.xlsx", SyncClient::dropbox},
        {"data (conflicted copy 2026-01-07 101500).xlsx", "data.xlsx", SyncClient::nextcloud},
        {"data_conflict-20260107-101500.xlsx", "data.xlsx", SyncClient::nextcloud},
        {"data-DESKTOP-7H2K9QL.xlsx", "data.xlsx", SyncClient::onedrive, true},
        {"data-DESKTOP-7H2K9QL-2.xlsx", "data.xlsx", SyncClient::onedrive, true},
        {"data-TARO-PC.xlsx", "data.xlsx", SyncClient::onedrive, true},
        // The lock file: a leading dot belongs to the stem, the copy keeps the last extension.
        {".data.xlsx.sync-conflict-20260107-101500-ABCDEF7.meibo-lock", ".data.xlsx.meibo-lock", SyncClient::syncthing},
        {".data.xlsx (conflicted copy 2026-01-07 101500).meibo-lock", ".data.xlsx.meibo-lock", SyncClient::nextcloud},
        // Not conflict copies.
        {"data.xlsx", "data.xlsx", std::nullopt},
        {"data (1).xlsx", "data.xlsx", std::nullopt},
        {"data-backup.xlsx", "data.xlsx", std::nullopt, true},  // lower case: named by a person
        {"data-2025.xlsx", "data.xlsx", std::nullopt, true},    // digits only: a year
        {"data-DESKTOP-7H2K9QL.xlsx", "data.xlsx", std::nullopt},  // not a OneDrive folder
        {"data-TOO-LONG-FOR-A-PC-NAME.xlsx", "data.xlsx", std::nullopt, true},
        {"data.sync-conflict-2026010-101500-ABCDEF7.xlsx", "data.xlsx", std::nullopt},
        {"data.sync-conflict-20260107-101500-abcdef7.xlsx", "data.xlsx", std::nullopt},
        {"data.sync-conflict-20260107-101500-ABCDEF7.xlsx.bak", "data.xlsx", std::nullopt},
        {"other.sync-conflict-20260107-101500-ABCDEF7.xlsx", "data.xlsx", std::nullopt},
        {"data.sync-conflict-20260107-101500-ABCDEF7.xls", "data.xlsx", std::nullopt},
        {"data (copy 2026-01-07).xlsx", "data.xlsx", std::nullopt},
        {".data.xlsx.sync-conflict-20260107-101500-ABCDEF7.meibo-lock", "data.xlsx", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store::conflict_copy_client(c.name, c.of, c.onedrive_folder), c.client) << c.name << " of " << c.of;
}

// A copy of the lock file is removed only where it reads as one: a file that merely has such a
// name (half written, or someone's own) is not the program's to delete.
TEST(ConflictCopies, FoundBesideTheDataFileWhileCopiesOfTheLockFileAreRemoved)
{
    InTempDir dir;
    test_support::ensure_data_file();
    const std::string lock_copy = ".data.xlsx.sync-conflict-20260107-101500-ABCDEF7.meibo-lock";
    const std::string half_lock_copy = ".data.xlsx.sync-conflict-20260107-101501-ABCDEF7.meibo-lock";
    const std::string other_file = ".data.xlsx (conflicted copy 2026-01-07 101500).meibo-lock";
    for (const char* name : {syncthing_copy, dropbox_copy, "data (1).xlsx", "data (conflicted copy 2026-01-07 101500).xlsx"})
        write_file(name, register_of({suzuki}));
    store::LockFileContent lock;
    lock.holder.host = "other-pc";
    lock.holder.pid = 4242;
    lock.since = 1'780'000'000;
    lock.token = "0123456789abcdef";
    write_file(lock_copy, store::lock_file_content(lock));
    write_file(half_lock_copy, "meibo\nother-pc\n");
    write_file(other_file, "a note of someone's own");
    fs::create_directory("data.sync-conflict-20260107-101501-ABCDEF7.xlsx");  // a folder is no copy

    const std::vector<store::ConflictCopy> copies = test_support::find_conflict_copies();
    std::vector<std::string> names;
    for (const auto& copy : copies)
        names.push_back(copy.name);
    EXPECT_EQ(names, (std::vector<std::string>{dropbox_copy, "data (conflicted copy 2026-01-07 101500).xlsx",
                                               syncthing_copy}));
    EXPECT_FALSE(fs::exists(lock_copy));
    EXPECT_TRUE(fs::exists(half_lock_copy));
    EXPECT_EQ(read_file(other_file), "a note of someone's own");
    EXPECT_TRUE(fs::exists("data (1).xlsx"));
    EXPECT_EQ(test_support::ids_in_conflict_copies(), (std::set<int>{103}));
}

TEST(ConflictCopies, ASyncedFolderIsToldByItsClientsMarkerInItOrAbove)
{
    struct Case {
        const char* marker;
        bool is_folder;
        std::optional<SyncClient> client;
    };
    const Case cases[] = {
        {".stfolder", true, SyncClient::syncthing},
        {".dropbox", false, SyncClient::dropbox},
        // Dropbox's settings in the home folder, above folders it does not sync.
        {".dropbox", true, std::nullopt},
        {".dropbox.cache", true, SyncClient::dropbox},
        {"._sync_0123456789ab.db", false, SyncClient::nextcloud},
        {".sync_0123456789ab.db", false, SyncClient::nextcloud},
        {".stignore", false, std::nullopt},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        const fs::path inner = dir.path() / xlsx::native_path("名簿/事務所");
        fs::create_directories(inner);
        EXPECT_EQ(test_support::synced_folder(xlsx::utf8_path(inner)), std::nullopt) << c.marker;
        if (c.is_folder)
            fs::create_directory(dir.path() / c.marker);
        else
            write_file(dir.path() / c.marker, "");
        EXPECT_EQ(test_support::synced_folder(xlsx::utf8_path(inner)), c.client) << c.marker;
    }
}

// Suzuki's 103 is new to the file, and Sato moved on the other PC; a second copy holds Tanaka,
// registered under 103 too. Answered with the defaults, every person is kept, under IDs of their
// own, the file's version of Sato stays, and the copies are moved aside unchanged.
TEST(ConflictCopies, MergedWithTheDefaultsEveryPersonIsKeptUnderAnIdOfTheirOwn)
{
    InTempDir dir;
    write_file("data.xlsx", register_of({yamada, sato}));
    const std::string copy1 = register_of({yamada, sato_moved, suzuki});
    const std::string copy2 = register_of({yamada, tanaka});
    write_file(syncthing_copy, copy1);
    write_file(dropbox_copy, copy2);

    store::MergePlan asked;
    const store::MergeOutcome outcome = test_support::merge_conflict_copies([&](store::MergePlan& plan) {
        asked = plan;
        return test_support::merge_with_defaults(plan);
    });

    // Dropbox's name sorts first: Tanaka is new then, and Suzuki meets him under 103.
    ASSERT_EQ(asked.copies.size(), 2u);
    EXPECT_EQ(asked.copies[0].name, dropbox_copy);
    EXPECT_EQ(asked.copies[0].added, 1);
    EXPECT_EQ(asked.copies[0].conflicts, 0);
    EXPECT_EQ(asked.copies[1].name, syncthing_copy);
    EXPECT_EQ(asked.copies[1].added, 0);
    EXPECT_EQ(asked.copies[1].conflicts, 2);
    ASSERT_EQ(asked.conflicts.size(), 2u);
    EXPECT_FALSE(asked.conflicts[0].other_person);
    EXPECT_EQ(asked.conflicts[0].in_file, sato);
    EXPECT_EQ(asked.conflicts[0].in_copy, sato_moved);
    EXPECT_EQ(asked.conflicts[0].choice, MergeChoice::keep_file);
    EXPECT_TRUE(asked.conflicts[1].other_person);
    EXPECT_EQ(asked.conflicts[1].in_file, tanaka);
    EXPECT_EQ(asked.conflicts[1].in_copy, suzuki);
    EXPECT_EQ(asked.conflicts[1].choice, MergeChoice::keep_both);
    const int new_id = asked.conflicts[1].new_id;
    EXPECT_TRUE(new_id >= store::FIRST_ID && new_id <= store::LAST_ID && new_id != 101 && new_id != 102 && new_id != 103);

    EXPECT_TRUE(outcome.merged);
    EXPECT_EQ(outcome.added, 2);
    EXPECT_EQ(outcome.changed, 0);
    ASSERT_EQ(outcome.renumbered.size(), 1u);
    EXPECT_EQ(outcome.renumbered[0].copy_id, "103");
    EXPECT_EQ(outcome.renumbered[0].new_id, new_id);
    EXPECT_EQ(outcome.renumbered[0].name, suzuki[2]);
    store::record suzuki_renumbered = suzuki;
    suzuki_renumbered[1] = std::to_string(new_id);
    EXPECT_EQ(records_in(test_support::list_all()), (std::vector<store::record>{yamada, sato, tanaka, suzuki_renumbered}));
    EXPECT_EQ(test_support::find_record(std::to_string(new_id)).value()[2], suzuki[2]);

    const fs::path aside = xlsx::native_path(store::MERGED_COPIES_FOLDER);
    EXPECT_EQ(test_support::directory_listing("."),
              (std::vector<std::string>{"data.xlsx", store::MERGED_COPIES_FOLDER}));
    EXPECT_EQ(read_file(aside / syncthing_copy), copy1);
    EXPECT_EQ(read_file(aside / dropbox_copy), copy2);
}

// Each answer to a conflict, with the record the file ends with.
TEST(ConflictCopies, EachAnswerToAConflictIsWhatTheFileEndsWith)
{
    struct Case {
        const char* what;
        store::record copy_version;
        MergeChoice choice;
        std::vector<store::record> expected;  // an ID of "new" stands for the new ID
    };
    const Case cases[] = {
        {"same person, the file's", sato_moved, MergeChoice::keep_file, {yamada, sato}},
        {"same person, the copy's", sato_moved, MergeChoice::take_copy, {yamada, sato_moved}},
        {"same person, both", sato_moved, MergeChoice::keep_both, {yamada, sato, sato_moved}},
        {"another person, the file's", {"", "102", "別人", "", "", "", ""}, MergeChoice::keep_file, {yamada, sato}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        write_file("data.xlsx", register_of({yamada, sato}));
        write_file(syncthing_copy, register_of({yamada, c.copy_version}));
        int new_id = 0;
        const store::MergeOutcome outcome = test_support::merge_conflict_copies([&](store::MergePlan& plan) {
            EXPECT_EQ(plan.conflicts.size(), 1u);
            for (auto& conflict : plan.conflicts) {
                conflict.choice = c.choice;
                new_id = conflict.new_id;
            }
            return true;
        });
        EXPECT_TRUE(outcome.merged);
        std::vector<store::record> expected = c.expected;
        if (c.choice == MergeChoice::keep_both)
            expected.back()[1] = std::to_string(new_id);
        EXPECT_EQ(records_in(test_support::list_all()), expected);
        EXPECT_EQ(outcome.moved, std::vector<std::string>{syncthing_copy});
    }
}

TEST(ConflictCopies, DeclinedNothingChangesAndTheCopyStays)
{
    InTempDir dir;
    write_file("data.xlsx", register_of({yamada}));
    write_file(syncthing_copy, register_of({yamada, suzuki}));
    const std::string before = read_file("data.xlsx");
    const store::MergeOutcome outcome = test_support::merge_conflict_copies([](store::MergePlan&) { return false; });
    EXPECT_TRUE(outcome.asked);
    EXPECT_FALSE(outcome.merged);
    EXPECT_EQ(read_file("data.xlsx"), before);
    EXPECT_EQ(test_support::directory_listing("."), (std::vector<std::string>{syncthing_copy, "data.xlsx"}));
}

// The copy put back where it was (the program stopped between the save and the move, or the
// other PC merged it too): merged again, it adds nothing, not even the record renumbered before.
TEST(ConflictCopies, ACopyMergedAlreadyAddsNothing)
{
    InTempDir dir;
    write_file("data.xlsx", register_of({yamada, tanaka}));
    const std::string copy = register_of({yamada, suzuki, sato});
    write_file(syncthing_copy, copy);
    ASSERT_TRUE(test_support::merge_conflict_copies(test_support::merge_with_defaults).merged);
    const std::string merged = read_file("data.xlsx");
    EXPECT_EQ(records_in(test_support::list_all()).size(), 4u);

    write_file(syncthing_copy, copy);
    store::MergePlan asked;
    const store::MergeOutcome again = test_support::merge_conflict_copies([&](store::MergePlan& plan) {
        asked = plan;
        return true;
    });
    ASSERT_EQ(asked.copies.size(), 1u);
    EXPECT_EQ(asked.copies[0].added, 0);
    EXPECT_EQ(asked.copies[0].conflicts, 0);
    EXPECT_TRUE(again.merged);
    EXPECT_EQ(read_file("data.xlsx"), merged);
    // Moved beside the first, under a name of its own.
    EXPECT_EQ(test_support::directory_listing(xlsx::native_path(store::MERGED_COPIES_FOLDER)),
              (std::vector<std::string>{"data.sync-conflict-20260107-101500-ABCDEF7 (2).xlsx", syncthing_copy}));
}

TEST(ConflictCopies, ACopyThatCannotBeReadIsNamedAndLeftWhereItIs)
{
    InTempDir dir;
    write_file("data.xlsx", register_of({yamada}));
    write_file(syncthing_copy, "not a workbook");
    store::MergePlan asked;
    const store::MergeOutcome outcome = test_support::merge_conflict_copies([&](store::MergePlan& plan) {
        asked = plan;
        return true;
    });
    ASSERT_EQ(asked.copies.size(), 1u);
    EXPECT_FALSE(asked.copies[0].readable);
    EXPECT_TRUE(outcome.moved.empty());
    EXPECT_EQ(read_file(syncthing_copy), "not a workbook");
}

// Every ID but two is taken in the file; a copy holds one of those two. A registration draws the
// other every time.
TEST(ConflictCopies, ARegistrationNeverDrawsAnIdThatACopyHolds)
{
    InTempDir dir;
    std::vector<store::record> records;
    for (int id = store::FIRST_ID; id <= store::LAST_ID - 2; ++id)
        records.push_back({"", std::to_string(id), "n" + std::to_string(id), "", "", "", ""});
    write_file("data.xlsx", register_of(records));
    write_file(syncthing_copy, register_of({{"", std::to_string(store::LAST_ID - 1), "copy", "", "", "", ""}}));
    fs::create_directory(".stfolder");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(test_support::register_record({"", "", "new", "", "", "", ""}), store::LAST_ID);
        // The register as it was, and this PC's journal with it.
        write_file("data.xlsx", register_of(records));
        fs::remove_all(store::JOURNAL_FOLDER);
    }
}

// A file under a copy's name that is another list, or another register, is named and left where
// it is; a copy whose few records under the file's IDs are other people (two PCs registering at
// once) is still this register's.
TEST(ConflictCopies, ACopyThatIsNotThisRegisterIsLeftOut)
{
    const store::record ito = {"2026/1/8", "104", "伊藤三郎", "愛知県", "名古屋市", "男性", "052-555"};
    const std::vector<store::record> other_office = {
        {"2025/4/1", "101", "高橋", "福岡県", "博多区", "女性", "092-1"},
        {"2025/4/2", "102", "渡辺", "福岡県", "中央区", "男性", "092-2"},
        {"2025/4/3", "103", "小林", "福岡県", "南区", "女性", "092-3"},
        {"2025/4/4", "104", "加藤", "福岡県", "東区", "男性", "092-4"},
    };
    struct Case {
        const char* what;
        std::string copy;
        bool this_register;
    };
    const Case cases[] = {
        {"a price list", test_support::workbook_of_rows({{"品名", "価格"}, {"りんご", "120"}, {"みかん", "80"}}), false},
        {"another office's register", register_of(other_office), false},
        {"a copy with a person registered at once", register_of({yamada, sato, suzuki, ito}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        write_file("data.xlsx", register_of({yamada, sato, tanaka, ito}));
        write_file(syncthing_copy, c.copy);
        const std::string before = read_file("data.xlsx");
        store::MergePlan asked;
        const store::MergeOutcome outcome = test_support::merge_conflict_copies([&](store::MergePlan& plan) {
            asked = plan;
            return true;
        });
        ASSERT_EQ(asked.copies.size(), 1u);
        EXPECT_EQ(asked.copies[0].this_register, c.this_register);
        if (c.this_register) {
            EXPECT_EQ(asked.copies[0].conflicts, 1);
            EXPECT_EQ(outcome.moved, std::vector<std::string>{syncthing_copy});
            continue;
        }
        EXPECT_EQ(asked.copies[0].added + asked.copies[0].conflicts, 0);
        EXPECT_TRUE(asked.conflicts.empty());
        EXPECT_EQ(read_file("data.xlsx"), before);
        EXPECT_TRUE(outcome.moved.empty());
        EXPECT_EQ(read_file(syncthing_copy), c.copy);
    }
}

// What is merged is what the user was asked about: a copy that the sync client replaced while the
// question was open, and one that appeared meanwhile, stay for the next question.
TEST(ConflictCopies, ACopyThatChangedOrAppearedWhileAskingIsNotMerged)
{
    InTempDir dir;
    write_file("data.xlsx", register_of({yamada}));
    write_file(syncthing_copy, register_of({yamada, sato}));
    const std::string changed = register_of({yamada, sato, suzuki});
    const std::string appeared = register_of({yamada, tanaka});
    const std::string before = read_file("data.xlsx");
    const store::MergeOutcome outcome = test_support::merge_conflict_copies([&](store::MergePlan& plan) {
        EXPECT_EQ(plan.copies.size(), 1u);
        write_file(syncthing_copy, changed);
        write_file(dropbox_copy, appeared);
        return true;
    });
    EXPECT_TRUE(outcome.moved.empty());
    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(read_file("data.xlsx"), before);
    EXPECT_EQ(read_file(syncthing_copy), changed);
    EXPECT_EQ(read_file(dropbox_copy), appeared);

    // Asked again, both are merged.
    store::MergePlan asked;
    ASSERT_TRUE(test_support::merge_conflict_copies([&](store::MergePlan& plan) {
                    asked = plan;
                    return true;
                }).merged);
    EXPECT_EQ(asked.copies.size(), 2u);
    EXPECT_EQ(records_in(test_support::list_all()).size(), 4u);
}

// Two PCs merge the same copy, each into its own file: the person who is kept under a new ID gets
// the same one on both, so that when one file reaches the other as a copy, nobody is there twice.
TEST(ConflictCopies, TwoPcsMergingTheSameCopyKeepThePersonOnce)
{
    std::string merged[2];
    for (std::string& result : merged) {
        InTempDir dir;
        write_file("data.xlsx", register_of({yamada, tanaka}));
        write_file(syncthing_copy, register_of({yamada, suzuki}));
        ASSERT_TRUE(test_support::merge_conflict_copies(test_support::merge_with_defaults).merged);
        result = test_support::list_all();
    }
    EXPECT_EQ(merged[0], merged[1]);
    EXPECT_EQ(records_in(merged[0]).size(), 3u);
}

// A copy saved by a spreadsheet program holds dates, numbers and formulas: taken into the file
// they stay so, shown through the copy's number formats, and read as the copy read.
TEST(ConflictCopies, CellsTakenFromACopyKeepTheirKindAndFormat)
{
    InTempDir dir;
    {
        std::vector<xlsx::CellWrite> header;
        for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
            header.push_back({static_cast<std::uint32_t>(i + 1), xlsx::CellWrite::Kind::text, store::HEADER_ROW[i]});
        xlsx::Workbook book = xlsx::Workbook::load_bytes(xlsx::new_workbook(header), "data.xlsx");
        store::append(book, sato);
        write_file("data.xlsx", book.to_bytes());
    }
    const std::string styles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="176" formatCode="0##\-###"/></numFmts>
<fonts count="1"><font><sz val="11"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills>
<borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="176" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>
</styleSheet>)";
    auto texts = [](int row, const store::record& r, std::size_t from) {
        std::string cells;
        for (std::size_t i = from; i < 6; ++i)
            cells += test_support::text_cell(xlsx::cell_name(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(i + 1)), r[i]);
        return cells;
    };
    std::string header;
    for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
        header += test_support::text_cell(xlsx::cell_name(1, static_cast<std::uint32_t>(i + 1)), store::HEADER_ROW[i]);
    // Sato moved on 2026/2/1 (a date serial); Suzuki registered 25 days earlier (a formula), his
    // phone a number shown with its leading zero and hyphen.
    const std::string copy = test_support::workbook_with_sheet(
        test_support::sheet("<row r=\"1\">" + header + "</row>" +
                            R"(<row r="2"><c r="A2" s="1"><v>46054</v></c><c r="B2"><v>102</v></c>)" + texts(2, sato_moved, 2) +
                            test_support::text_cell("G2", sato_moved[6]) + "</row>" +
                            R"(<row r="3"><c r="A3" s="1"><f>A2-25</f><v>46029</v></c><c r="B3"><v>103</v></c>)" +
                            texts(3, suzuki, 2) + R"(<c r="G3" s="2"><v>75333</v></c></row>)"),
        {{"xl/styles.xml", styles}});
    const std::string copy_listed = store::list_all(xlsx::Workbook::load_bytes(copy, "copy"));
    ASSERT_EQ(records_in(copy_listed), (std::vector<store::record>{sato_moved, suzuki}));
    write_file(syncthing_copy, copy);

    ASSERT_TRUE(test_support::merge_conflict_copies([](store::MergePlan& plan) {
                    for (auto& conflict : plan.conflicts)
                        conflict.choice = MergeChoice::take_copy;
                    return true;
                }).merged);
    EXPECT_EQ(test_support::list_all(), copy_listed);
    EXPECT_EQ(test_support::find_record("103").value()[0], suzuki[0]);
    EXPECT_EQ(test_support::find_record("103").value()[6], suzuki[6]);
    EXPECT_EQ(test_support::find_record("102").value()[0], sato_moved[0]);

    const xlsx::Workbook merged = test_support::load();
    std::map<std::string, const xlsx::Cell*> cells;
    std::vector<xlsx::Row> rows;
    merged.active_sheet().scan([&](xlsx::Row& row) {
        rows.push_back(row);
        return true;
    });
    for (const xlsx::Row& row : rows) {
        for (const xlsx::Cell& cell : row.cells)
            cells[xlsx::cell_name(row.number, cell.column)] = &cell;
    }
    ASSERT_EQ(rows.size(), 3u);
    for (const char* date : {"A2", "A3"}) {
        SCOPED_TRACE(date);
        EXPECT_EQ(cells.at(date)->kind, xlsx::CellKind::number);
        EXPECT_EQ(xlsx::number_format_of(*cells.at(date)), (xlsx::NumberFormatName{14, "yyyy/m/d"}));
    }
    EXPECT_FALSE(cells.at("A2")->formula);
    EXPECT_TRUE(cells.at("A3")->formula);
    EXPECT_EQ(merged.active_sheet().formulas_in_row(3).at(1), "A2-25");
    EXPECT_EQ(cells.at("G3")->kind, xlsx::CellKind::number);
    EXPECT_EQ(xlsx::number_format_of(*cells.at("G3")).code, "0##\\-###");
    EXPECT_EQ(cells.at("G2")->kind, xlsx::CellKind::text);

    // The same copy again: nothing differs, nothing to ask.
    const std::string before = read_file("data.xlsx");
    write_file(syncthing_copy, copy);
    store::MergePlan asked;
    test_support::merge_conflict_copies([&](store::MergePlan& plan) {
        asked = plan;
        return true;
    });
    ASSERT_EQ(asked.copies.size(), 1u);
    EXPECT_EQ(asked.copies[0].added, 0);
    EXPECT_EQ(asked.copies[0].conflicts, 0);
    EXPECT_EQ(read_file("data.xlsx"), before);
}
