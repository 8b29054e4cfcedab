// A register in a synced folder whose data.xlsx holds no mark of the journals' changes at all (a
// backup put back, a file saved by a program that drops the marks, a register started afresh):
// whether a change missing from it never reached it or was removed since cannot be told, so the
// user is asked, once, what to do with the changes it would take.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal.h"
#include "journal/replay.h"
#include "store/record_store.h"
#include "support/simulated_sync.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"

namespace {

namespace fs = std::filesystem;
using test_support::SimulatedSync;
using Answer = store::UnmarkedFileAnswer;

const std::string PC1 = "PC1-0123456789ab";
const std::string PC2 = "PC2-0123456789ab";

store::record person(const std::string& name)
{
    return {"2026/1/5", "", name, "東京都", "港区", "男性", "03-1111"};
}

// Answers the question about a file without marks as `answer` says, keeping what each asked; yes to
// the rest. `while_asked` runs once, while the first question is open.
class Answering : public store::Questions {
public:
    bool save_while_open(const std::string&) override { return true; }
    bool overwrite(const store::update_conflict&) override { return true; }
    bool keep_waiting(const store::LockWait&) override { return true; }
    bool merge(store::MergePlan&) override { return true; }
    Answer replay_into_unmarked_file(const store::UnmarkedFileReplay& replay) override
    {
        asked.push_back(replay);
        if (while_asked)
            std::exchange(while_asked, nullptr)();
        return answer;
    }
    Answer answer = Answer::replay;
    std::vector<store::UnmarkedFileReplay> asked;
    std::function<void()> while_asked;
};

// PC 1 registers 山田 and PC 2 佐藤, then PC 1 changes 山田's phone; every PC settles on that.
// PC 3 saved nothing, so keeps no journal of its own: its data.xlsx is the one put back.
struct Share {
    Share() : sync(3)
    {
        sync.pc(0).run([](store::RecordStore& s) { s.ensure_data_file(); });
        sync.pass();
        empty = file(2);
        yamada = register_on(0, "山田");
        yamada_only = file(0);
        sato = register_on(1, "佐藤");
        settle();
        sync.pc(0).run([&](store::RecordStore& s) {
            store::record shown = person("山田");
            shown[1] = yamada;
            store::record typed = shown;
            typed[6] = "090-2222";
            return s.update_record(yamada, typed, store::update_base{yamada, shown, s.search_record(yamada)->row});
        });
        settle();
    }

    std::string register_on(int pc, const std::string& name)
    {
        ++sync.pc(pc).clock;
        return std::to_string(*sync.pc(pc).run([&](store::RecordStore& s) { return s.register_record(person(name)); }));
    }
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            sync.pass();
            for (int i = 0; i < sync.size(); ++i)
                sync.pc(i).run([](store::RecordStore& s) { return s.merge_conflict_copies(); });
        }
        sync.pass();
    }
    fs::path data_file(int pc) { return sync.pc(pc).folder / "data.xlsx"; }
    std::string file(int pc) { return test_support::read_file(data_file(pc)); }
    // PC `from`'s journal as it is now, on PC `to` alone.
    void pass_journal(int from, int to, const std::string& pc)
    {
        const fs::path journal = fs::path(store::journal_path(sync.pc(from).folder.string(), pc));
        // Written over rather than copied: MinGW's copy_file refuses an existing file even when
        // told to overwrite it.
        test_support::write_file(store::journal_path(sync.pc(to).folder.string(), pc), test_support::read_file(journal));
    }
    store::MergeOutcome merge_on_third(Answering& questions)
    {
        return sync.pc(2).run([](store::RecordStore& s) { return s.merge_conflict_copies(); }, &questions);
    }
    // Name -> phone on PC 3.
    std::map<std::string, std::string> phones()
    {
        std::map<std::string, std::string> phones;
        const auto listing = sync.pc(2).run([](store::RecordStore& s) { return s.list_all(); });
        for (const auto& r : test_support::records_of_listing(listing))
            phones[r[2]] = r[6];
        return phones;
    }
    std::map<std::string, std::int64_t> marks() { return store::journal_marks(xlsx::Workbook::load_file(data_file(2).string())); }

    SimulatedSync sync;
    std::string yamada, sato;
    std::string empty;          // header only, never marked
    std::string yamada_only;    // PC 1's file after its registration: PC 1's mark alone
};

// The register with both people, as a program that drops custom properties saves it.
std::string without_marks(const Share& share, const std::string& yamada_phone)
{
    return test_support::workbook_of_rows({{"日付", "ID", "氏名", "都道府県", "市区町村", "性別", "電話番号"},
                                           {"2026/1/5", share.yamada, "山田", "東京都", "港区", "男性", yamada_phone},
                                           {"2026/1/5", share.sato, "佐藤", "東京都", "港区", "男性", "03-1111"}});
}

}  // namespace

TEST(UnmarkedFile, IsAskedAboutOnlyWhereTheJournalsWouldChangeItAndTheAnswerHolds)
{
    const std::map<std::string, std::string> replayed{{"山田", "090-2222"}, {"佐藤", "03-1111"}};
    const std::map<std::string, std::string> as_it_was{{"山田", "03-1111"}, {"佐藤", "03-1111"}};
    const std::map<std::string, std::int64_t> journals_now{{PC1, 2}, {PC2, 1}};
    struct Case {
        const char* what;
        std::function<std::string(const Share&)> file;  // put in PC 3's place
        Answer answer;
        std::optional<store::UnmarkedFileReplay> asked;  // what the question says, where asked
        std::map<std::string, std::string> after;        // PC 3's records then: name -> phone
    };
    const Case cases[] = {
        {"one PC's mark: what did not reach the file is replayed", [](const Share& s) { return s.yamada_only; },
         Answer::not_now, std::nullopt, replayed},
        {"no mark, but every change in it already", [](const Share& s) { return without_marks(s, "090-2222"); },
         Answer::not_now, std::nullopt, replayed},
        {"no mark, a backup from before both: taken", [](const Share& s) { return s.empty; }, Answer::replay,
         store::UnmarkedFileReplay{2, 0, {PC1, PC2}, journals_now}, replayed},
        {"no mark, from before the change: left out", [](const Share& s) { return without_marks(s, "03-1111"); },
         Answer::mark_only, store::UnmarkedFileReplay{0, 1, {PC1}, journals_now}, as_it_was},
        {"no mark, a backup from before both: not now", [](const Share& s) { return s.empty; }, Answer::not_now,
         store::UnmarkedFileReplay{2, 0, {PC1, PC2}, journals_now}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Share share;
        const std::string put = c.file(share);
        test_support::write_file(share.data_file(2), put);
        Answering questions;
        questions.answer = c.answer;
        share.merge_on_third(questions);
        ASSERT_EQ(questions.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(questions.asked[0], *c.asked);
        }
        EXPECT_EQ(share.phones(), c.after);
        const bool not_now = c.asked && c.answer == Answer::not_now;
        if (not_now) {
            EXPECT_EQ(share.file(2), put) << "the file is left as it was";
        } else {
            EXPECT_EQ(share.marks(), journals_now);
        }

        // Later: a registration here, and one on PC 1 whose journal reaches this PC.
        share.register_on(2, "鈴木");
        share.register_on(0, "田中");
        share.pass_journal(0, 2, PC1);
        share.merge_on_third(questions);
        if (not_now) {
            EXPECT_EQ(questions.asked.size(), 2u) << "asked again, though this PC saved a change meanwhile";
            continue;
        }
        EXPECT_EQ(questions.asked.size(), c.asked ? 1u : 0u) << "asked once only";
        std::map<std::string, std::string> later = c.after;
        later["鈴木"] = later["田中"] = "03-1111";
        EXPECT_EQ(share.phones(), later);
    }
}

TEST(UnmarkedFile, AnAnswerHoldsOnlyForTheJournalsAsTheQuestionShowedThem)
{
    Share share;
    test_support::write_file(share.data_file(2), share.empty);
    Answering questions;
    // While the question is open, PC 2 registers someone and its journal reaches this PC.
    questions.while_asked = [&] {
        share.register_on(1, "田中");
        share.pass_journal(1, 2, PC2);
    };
    share.merge_on_third(questions);
    ASSERT_EQ(questions.asked.size(), 2u);
    EXPECT_EQ(questions.asked[0].added, 2);
    EXPECT_EQ(questions.asked[1].added, 3);
    EXPECT_EQ(questions.asked[1].counters.at(PC2), 2);
    EXPECT_EQ(share.phones(), (std::map<std::string, std::string>{{"山田", "090-2222"}, {"佐藤", "03-1111"}, {"田中", "03-1111"}}));
}
