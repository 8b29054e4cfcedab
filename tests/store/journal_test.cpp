// A register in a folder a sync client keeps between PCs: each PC's journal of its changes, and
// every PC bringing its data file up to date with all of them, so that what a PC reported saved
// survives whatever version of data.xlsx the client keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/replay.h"
#include "store/record_store.h"
#include "support/simulated_sync.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using test_support::SimulatedSync;

// The data rows of data.xlsx on `pc`, as the store lists them.
std::vector<store::record> records_on(SimulatedSync::Pc& pc)
{
    return test_support::records_of_listing(pc.run([](store::RecordStore& s) { return s.list_all(); }));
}

// A multiset rather than a set, so that a name lost and a name listed twice both make a comparison
// fail. Index 2 of a record is the name.
std::multiset<std::string> names_of(const std::vector<store::record>& records)
{
    std::multiset<std::string> names;
    for (const auto& r : records)
        names.insert(r[2]);
    return names;
}

// Lets two PCs be compared whatever order their rows stand in. Identical rows collapse into one
// here, so a doubled row has to be caught by another check, such as names_of or a count.
std::set<store::record> as_set(const std::vector<store::record>& records)
{
    return {records.begin(), records.end()};
}

// The ID field is left empty, as the store draws the ID on registering. Records made here differ
// in the name alone, which is how the tests tell them apart.
store::record person(const std::string& name)
{
    return {"2026/1/5", "", name, "東京都", "港区", "男性", "03-1111"};
}

// Answers every merge question as `answer` says, keeping what each asked.
class RecordingQuestions : public store::Questions {
public:
    bool save_while_open(const std::string&) override { return true; }
    bool overwrite(const store::update_conflict&) override { return true; }
    bool keep_waiting(const store::LockWait&) override { return true; }
    bool merge(store::MergePlan& plan) override
    {
        // The plan is copied as it stands at this moment, so a subclass that alters it before
        // calling this keeps the altered plan in asked.
        asked.push_back(plan);
        return answer;
    }
    // What merge returns: true goes ahead with the plan, false declines the merge.
    bool answer = true;
    std::vector<store::MergePlan> asked;
};

// What the user sees when every merge is answered with its defaults: each PC merges, the client
// passes the result on, until nothing changes any more.
void settle(SimulatedSync& sync)
{
    // The number of rounds is fixed, with no check that things have come to rest. Passing first
    // gives each PC the others' latest files before it merges; what that merge writes needs the
    // next round's pass to reach the others.
    for (int round = 0; round < 4; ++round) {
        sync.pass();
        for (int i = 0; i < sync.size(); ++i)
            sync.pc(i).run([](store::RecordStore& s) { return s.merge_conflict_copies(); });
    }
    // Hands out what the last round's merges wrote, so that a test may read any PC afterwards.
    sync.pass();
}

// The ID and what the search showed, as the window keeps them for 変更.
store::update_base searched(SimulatedSync::Pc& pc, const std::string& id)
{
    // The ID must already be in this PC's file: the result is used without a check. A test
    // therefore calls sync.pass() before searching on a PC other than the one that registered the
    // record.
    const auto found = pc.run([&](store::RecordStore& s) { return s.search_record(id); });
    store::update_base base{id, {}, found->row};
    for (std::size_t i = 0; i < base.shown.size(); ++i)
        base.shown[i] = found->cells[i].value_or("");
    // Empty cells have become "" by now, so the base can be copied into a record and typed over.
    return base;
}

void update(SimulatedSync::Pc& pc, const store::update_base& base, std::size_t column, const std::string& value)
{
    // Starting from what the search showed makes the typed record differ from its base in one
    // column, so the update counts as a change of that field alone.
    store::record typed = base.shown;
    typed[column] = value;
    // Moves this PC's time on before the change, so that successive changes on one PC do not share
    // a time. Which of two conflicting changes is the newer depends on it.
    ++pc.clock;
    pc.run([&](store::RecordStore& s) { return s.update_record(base.search_id, typed, base); });
}

std::string register_on(SimulatedSync::Pc& pc, const std::string& name)
{
    ++pc.clock;
    // The registration must succeed, as its result is dereferenced unchecked. The ID is returned
    // as text, the form in which searches and listed records hold it.
    return std::to_string(*pc.run([&](store::RecordStore& s) { return s.register_record(person(name)); }));
}

// Three PCs, a register in step on each.
struct ThreePcs : ::testing::Test {
    ThreePcs() : sync(3)
    {
        // One PC creates the data file and the pass gives it to the others, so the three start
        // from the same file instead of each making its own.
        sync.pc(0).run([](store::RecordStore& s) { s.ensure_data_file(); });
        sync.pass();
    }
    SimulatedSync sync;
};

}  // namespace

TEST(Journal, ReadAsWrittenWhileATornOrForeignLineIsLeftOut)
{
    store::Journal journal;
    journal.pc = "PC1-0123";
    journal.last = 2;
    journal.seen = {{"PC1-0123", 2}, {"PC2-0123", 7}};
    // A registration has neither a base nor changed columns, hence the two empty lists at its end.
    store::JournalEntry registration{"PC1-0123", 1, 100, store::JournalEntry::Kind::registration, 123,
                                     {"2026/1/5", "123", "山田太郎", "東京都", "港区", "男性", "03-1111"}, {}, {}};
    // The base is the registration's record, and column 6, counted from 0, is the one field that
    // differs: "03-1111" becomes "090".
    store::JournalEntry update{"PC1-0123", 2, 160, store::JournalEntry::Kind::update, 123,
                               {"2026/1/5", "123", "山田太郎", "東京都", "港区", "男性", "090"},
                               registration.fields, {6}};
    journal.entries = {registration, update};
    const std::string text = store::encode_journal(journal);
    // Everything after the first newline: both entries intact, but without the line that opens the
    // journal. The last case shows that entries are not accepted without it.
    const std::string second_line_on = text.substr(text.find('\n') + 1);

    struct Case {
        const char* what;
        std::string text;
        std::size_t entries;
    };
    // Each damaged line follows the two good entries, so a count of 2 means that it was dropped
    // without taking its predecessors along. In the update of the ID column everything else is
    // well formed; column 1 alone rules it out.
    const Case cases[] = {
        {"as written", text, 2},
        {"a last line cut short", text + "{\"n\":3,\"time\":170,\"id\":", 2},
        {"a line of another kind", text + "{\"n\":3,\"time\":170,\"kind\":\"removal\",\"id\":1,\"record\":[]}\n", 2},
        {"an update of the ID column", text + "{\"n\":3,\"time\":170,\"kind\":\"update\",\"id\":123,\"record\":"
                                              "[\"\",\"\",\"\",\"\",\"\",\"\",\"\"],\"base\":[\"\",\"\",\"\",\"\",\"\",\"\",\"\"],"
                                              "\"columns\":[1]}\n", 2},
        {"not JSON", text + "\x01\x02 garbage\n", 2},
        {"no first line", second_line_on, 0},
    };
    for (const Case& c : cases) {
        const store::Journal read = store::decode_journal(c.text);
        EXPECT_EQ(read.entries.size(), c.entries) << c.what;
        // The case that yields no entries is left out, as indexing entries[1] would run past the
        // end.
        if (c.entries == 2) {
            EXPECT_EQ(read.pc, journal.pc) << c.what;
            EXPECT_EQ(read.seen, journal.seen) << c.what;
            EXPECT_EQ(read.entries[1].fields, update.fields) << c.what;
            EXPECT_EQ(read.entries[1].base, update.base) << c.what;
            EXPECT_EQ(read.entries[1].columns, update.columns) << c.what;
        }
    }
}

TEST(SyncedRegister, ThreePcsRegisteringAtOnceKeepEveryRecordUnderAnIdOfItsOwn)
{
    // How many rounds of registrations (one on each PC) pass between two passes of the client.
    for (const int rounds_between_passes : {1, 5, 10}) {
        SCOPED_TRACE(rounds_between_passes);
        SimulatedSync run(3);
        run.pc(0).run([](store::RecordStore& s) { s.ensure_data_file(); });
        run.pass();
        std::multiset<std::string> reported;
        for (int round = 0; round < 20; ++round) {
            for (int i = 0; i < run.size(); ++i) {
                // The PC and the round make the name unique: PC 1 in round 0 registers "人1-0".
                // Twenty rounds on three PCs give 60 names.
                const std::string name = "人" + std::to_string(i + 1) + "-" + std::to_string(round);
                run.pc(i).run([](store::RecordStore& s) { return s.merge_conflict_copies(); });
                register_on(run.pc(i), name);
                reported.insert(name);
            }
            // With 1 the client passes after every round; with 5 it passes 4 times in the 20
            // rounds, and with 10 twice, after rounds 9 and 19. The longer the gap, the more
            // registrations pile up unseen by the other PCs.
            if ((round + 1) % rounds_between_passes == 0)
                run.pass();
        }
        settle(run);
        EXPECT_GT(run.lost_versions(), 0) << "the client lost no version: the case shows nothing";
        const auto first = records_on(run.pc(0));
        // Equal multisets mean that no reported record is missing and that merging entered none
        // twice.
        EXPECT_EQ(names_of(first), reported);
        std::set<std::string> ids;
        for (const auto& r : first)
            EXPECT_TRUE(ids.insert(r[1]).second) << "ID " << r[1] << " on two rows";
        for (int i = 1; i < run.size(); ++i)
            EXPECT_EQ(as_set(records_on(run.pc(i))), as_set(first)) << "PC" << i + 1;
    }
}

TEST_F(ThreePcs, ChangesOfDifferentFieldsOnTwoPcsAreBothKeptWithoutAQuestion)
{
    const std::string yamada = register_on(sync.pc(0), "山田太郎");
    sync.pass();
    // Both searches come before either update, so each PC changes the record from the same old
    // state and neither base shows the other's change.
    const store::update_base on_first = searched(sync.pc(0), yamada);
    const store::update_base on_second = searched(sync.pc(1), yamada);
    update(sync.pc(0), on_first, 6, "090-0000");   // the phone on PC 1
    update(sync.pc(1), on_second, 4, "新宿区");    // the city on PC 2
    register_on(sync.pc(2), "佐藤花子");           // and someone new on PC 3
    RecordingQuestions questions;
    // The rounds of settle written out, because here the merges must be given the questions object
    // to record what they ask.
    for (int round = 0; round < 3; ++round) {
        sync.pass();
        for (int i = 0; i < sync.size(); ++i)
            sync.pc(i).run([](store::RecordStore& s) { return s.merge_conflict_copies(); }, &questions);
    }
    sync.pass();
    // A plan may still be put to the user for other reasons; what must not occur is a field
    // changed on both sides.
    for (const auto& plan : questions.asked)
        EXPECT_TRUE(plan.field_conflicts.empty());
    for (int i = 0; i < sync.size(); ++i) {
        // Yamada was registered and passed on before anyone else, so his is the first record
        // listed.
        const auto records = records_on(sync.pc(i));
        ASSERT_EQ(records.size(), 2u) << "PC" << i + 1;
        EXPECT_EQ(records[0][4], "新宿区") << "PC" << i + 1;
        EXPECT_EQ(records[0][6], "090-0000") << "PC" << i + 1;
    }
}

TEST_F(ThreePcs, AllConflictsComeInOneQuestionWhoseNoChangesNothing)
{
    std::vector<std::string> ids;
    for (int n = 0; n < 20; ++n)
        ids.push_back(register_on(sync.pc(0), "人" + std::to_string(n)));
    sync.pass();
    // As both lists are filled before any update, the 20 changes on PC 2 start from values that PC
    // 1 has changed meanwhile, which makes each of them a conflict.
    std::vector<store::update_base> on_first, on_second;
    for (const auto& id : ids) {
        on_first.push_back(searched(sync.pc(0), id));
        on_second.push_back(searched(sync.pc(1), id));
    }
    for (std::size_t n = 0; n < ids.size(); ++n)
        update(sync.pc(0), on_first[n], 6, "PC1の番号");
    sync.pc(1).clock = sync.pc(0).clock + 100;  // PC 2's changes are the newer
    for (std::size_t n = 0; n < ids.size(); ++n)
        update(sync.pc(1), on_second[n], 6, "PC2の番号");
    sync.pass();

    RecordingQuestions questions;
    questions.answer = false;
    // The bytes are taken after the pass and before the merge, so the comparison below covers the
    // declined merge alone.
    const std::string before = test_support::read_file(sync.pc(0).folder / "data.xlsx");
    sync.pc(0).run([](store::RecordStore& s) { return s.merge_conflict_copies(); }, &questions);
    ASSERT_EQ(questions.asked.size(), 1u);
    const store::MergePlan& plan = questions.asked[0];
    ASSERT_EQ(plan.field_conflicts.size(), ids.size());
    // The file in PC 1's folder holds PC 2's values, and PC 1's own survive in its journal. Taking
    // the journal's side would therefore bring back the older number.
    for (const auto& c : plan.field_conflicts) {
        EXPECT_EQ(c.column, 6u);
        EXPECT_EQ(c.file_pc, "PC2-0123456789ab");
        EXPECT_EQ(c.journal_pc, "PC1-0123456789ab");
        EXPECT_LT(c.journal_time, c.file_time);
        EXPECT_FALSE(c.take_journal) << "the newer is the default";
    }
    EXPECT_EQ(test_support::read_file(sync.pc(0).folder / "data.xlsx"), before) << "no: nothing changes";

    // Yes, with one row answered otherwise than its default.
    questions.answer = true;
    questions.asked.clear();
    // Changes the plan in place before handing on to the base class, which records it and answers
    // yes. The merge thus receives one choice that differs from its default.
    struct TakeFirst : RecordingQuestions {
        bool merge(store::MergePlan& plan) override
        {
            plan.field_conflicts[0].take_journal = true;
            return RecordingQuestions::merge(plan);
        }
    } answering;
    sync.pc(0).run([](store::RecordStore& s) { return s.merge_conflict_copies(); }, &answering);
    settle(sync);
    // Reads the ID from the recorded plan, so the test does not depend on which record comes first
    // among the conflicts. at(0) throws if nothing was asked.
    const std::string chosen = std::to_string(answering.asked.at(0).field_conflicts[0].id);
    for (const auto& r : records_on(sync.pc(0)))
        EXPECT_EQ(r[6], r[1] == chosen ? "PC1の番号" : "PC2の番号") << r[1];
}

TEST_F(ThreePcs, AnIdDrawnOnTwoPcsIsRenumberedAlikeEverywhereAndTold)
{
    // Giving both PCs the same next random number makes them draw the same ID while neither has
    // seen the other's registration. The ASSERT_EQ below confirms the clash before anything is
    // built on it.
    sync.pc(0).next_random = 0;
    sync.pc(1).next_random = 0;
    const std::string first = register_on(sync.pc(0), "山田太郎");
    const std::string second = register_on(sync.pc(1), "佐藤花子");
    ASSERT_EQ(first, second);
    sync.pass();
    // The outcome is kept from this first merge, which is the one that meets the clash; settle
    // discards the outcomes of its own merges.
    const store::MergeOutcome outcome = sync.pc(0).run([](store::RecordStore& s) { return s.merge_conflict_copies(); });
    settle(sync);
    const auto records = records_on(sync.pc(0));
    ASSERT_EQ(records.size(), 2u);
    // The earlier registration keeps the ID.
    const auto yamada = std::find_if(records.begin(), records.end(), [](const auto& r) { return r[2] == "山田太郎"; });
    const auto sato = std::find_if(records.begin(), records.end(), [](const auto& r) { return r[2] == "佐藤花子"; });
    EXPECT_EQ((*yamada)[1], first);
    EXPECT_NE((*sato)[1], first);
    ASSERT_EQ(outcome.renumbered.size(), 1u);
    EXPECT_EQ(outcome.renumbered[0].name, "佐藤花子");
    // The ID told to the user must be the one the record still has after all PCs have merged, not
    // one that a later merge replaced.
    EXPECT_EQ(std::to_string(outcome.renumbered[0].new_id), (*sato)[1]);
    for (int i = 1; i < sync.size(); ++i)
        EXPECT_EQ(as_set(records_on(sync.pc(i))), as_set(records)) << "PC" << i + 1;
}

TEST_F(ThreePcs, WhatASpreadsheetProgramChangedOrEmptiedSinceStaysSo)
{
    const std::string yamada = register_on(sync.pc(0), "山田太郎");
    const std::string sato = register_on(sync.pc(0), "佐藤花子");
    sync.pass();
    // In a spreadsheet program on PC 2: Yamada's row emptied, Sato's phone changed.
    {
        // The edit goes straight to the workbook, past the store, so PC 2 journals nothing for it.
        // Merging has to respect it although PC 1's journal still holds both registrations.
        const fs::path file = sync.pc(1).folder / "data.xlsx";
        xlsx::Workbook workbook = xlsx::Workbook::load_file(file.string());
        // Sheet rows and columns count from 1 and row 1 is the header, so Yamada is in row 2 and
        // Sato in row 3. Column 7 is index 6 of a record, the phone.
        std::vector<xlsx::CellWrite> empty;
        for (std::uint32_t column = 1; column <= 7; ++column)
            empty.push_back({column, xlsx::CellWrite::Kind::text, ""});
        workbook.active_sheet().write_cells(2, empty);
        workbook.active_sheet().write_cells(3, {{7, xlsx::CellWrite::Kind::text, "06-9999"}});
        test_support::write_file(file, workbook.to_bytes());
    }
    settle(sync);
    for (int i = 0; i < sync.size(); ++i) {
        const auto records = records_on(sync.pc(i));
        // The emptied row is still listed, with an empty name. "山田太郎" here would mean that the
        // journal had brought the record back.
        EXPECT_EQ(names_of(records), std::multiset<std::string>({"", "佐藤花子"})) << "PC" << i + 1;
        EXPECT_EQ(records.at(1)[6], "06-9999") << "PC" << i + 1;
    }
}

TEST_F(ThreePcs, AJournalKeepsOnlyWhatSomePcsFileMayStillLack)
{
    for (int n = 0; n < 5; ++n)
        register_on(sync.pc(0), "人" + std::to_string(n));
    settle(sync);
    // Each PC has saved a file holding PC 1's changes; its next save a week on trims them.
    sync.pc(0).clock += store::JOURNAL_KEPT_SECONDS;
    // The trimming happens as part of this save, so the new registration is also the one entry
    // left afterwards.
    register_on(sync.pc(0), "最後");
    const auto journals = sync.pc(0).run([](store::RecordStore& s) {
        return store::read_journals(store::system_file_system(), s.data_file_folder());
    });
    const store::Journal& own = journals.at("PC1-0123456789ab");
    // The numbering goes on across the trimming: five registrations and this one make 6, though a
    // single entry remains.
    EXPECT_EQ(own.last, 6);
    ASSERT_EQ(own.entries.size(), 1u);
    EXPECT_EQ(own.entries[0].fields[2], "最後");
}

// A day offline: 30 registrations and 5 updates on each PC, none seen by the others, then back.
// Every change is kept with the default answers, and nothing is asked, as no field was changed on
// two PCs.
TEST_F(ThreePcs, ADayOfflineKeepsEveryChangeWithoutAQuestion)
{
    std::vector<std::string> ids;
    for (int n = 0; n < 15; ++n)
        ids.push_back(register_on(sync.pc(0), "既存" + std::to_string(n)));
    sync.pass();
    std::multiset<std::string> names;
    for (int n = 0; n < 15; ++n)
        names.insert("既存" + std::to_string(n));
    std::map<std::string, std::string> phones;  // ID -> the phone a PC changed it to
    for (int i = 0; i < sync.size(); ++i) {
        // The client makes no pass inside these loops, so each PC works from the state of the
        // morning and its own changes.
        for (int n = 0; n < 30; ++n) {
            const std::string name = "PC" + std::to_string(i + 1) + "-" + std::to_string(n);
            register_on(sync.pc(i), name);
            names.insert(name);
        }
        for (int n = 0; n < 5; ++n) {
            // Gives each PC five records of its own: PC 1 takes ids 0 to 4, PC 2 takes 5 to 9 and
            // PC 3 takes 10 to 14. No record is updated on two PCs, so no question is due.
            const std::string& id = ids[static_cast<std::size_t>(i * 5 + n)];
            phones[id] = "090-" + std::to_string(i) + std::to_string(n);
            update(sync.pc(i), searched(sync.pc(i), id), 6, phones[id]);
        }
    }
    RecordingQuestions questions;
    for (int round = 0; round < 4; ++round) {
        sync.pass();
        for (int i = 0; i < sync.size(); ++i)
            sync.pc(i).run([](store::RecordStore& s) { return s.merge_conflict_copies(); }, &questions);
    }
    sync.pass();
    for (const auto& plan : questions.asked) {
        EXPECT_TRUE(plan.field_conflicts.empty());
        EXPECT_TRUE(plan.conflicts.empty());
    }
    for (int i = 0; i < sync.size(); ++i) {
        const auto records = records_on(sync.pc(i));
        // The 15 records from before and 30 from each of three PCs: 105 names, none lost or
        // doubled.
        EXPECT_EQ(names_of(records), names) << "PC" << i + 1;
        for (const auto& r : records) {
            // Just the 15 updated records are checked for their phone. Looking the ID up first
            // also keeps phones[...] from adding an empty entry for the others.
            if (phones.count(r[1])) {
                EXPECT_EQ(r[6], phones[r[1]]) << "PC" << i + 1 << " ID " << r[1];
            }
        }
    }
}
