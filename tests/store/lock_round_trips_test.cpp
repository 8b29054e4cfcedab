// What a change costs over a slow link, counted in round trips to the file server on the simulated
// share: a registration and an update alone, the look for a spreadsheet program's lock file, and
// each try while another copy holds the lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "lease/data_file_lock.h"
#include "lease/lock_file.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/lock_scenarios.h"
#include "support/simulated_share.h"
#include "support/store_calls.h"

namespace {

using namespace std::chrono_literals;
using test_support::Call;
using test_support::holding;
using test_support::register_bytes;
using test_support::SimulatedShare;
using Machine = SimulatedShare::Machine;

const Machine pc_b{"pc-b", "boot-b", 1ms};

}  // namespace

// What a registration and an update cost over a slow link: the round trips to the file server,
// and the time they take at 1.4 s and at 100 ms a round trip, in a register of 899 records (one ID
// is left), as the window makes them: a look for conflict copies first, then the change, asking
// whether a spreadsheet program has the file open.
TEST(LockProtocol, ARegistrationAndAnUpdateTakeFewRoundTrips)
{
    for (const std::chrono::milliseconds one_way : {700ms, 50ms}) {
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(899));
        std::optional<int> id;
        store::UpdateResult updated = store::UpdateResult::not_saved;
        std::chrono::nanoseconds registering{0}, updating{0};
        int look_trips = 0, register_trips = 0, update_trips = 0, register_total = 0, update_total = 0;
        SimulatedShare::Copy* copy = nullptr;
        copy = &share.start({"slow-pc", "boot-s", one_way}, [&](store::FileSystem& fs) {
            test_support::CallbackQuestions questions;
            questions.confirm_save = [](const std::string&) { return true; };
            store::RecordStore store(fs, &questions);
            store.let_go_after_result(true);
            // Told once a run, as the window does at start while the user types.
            store::is_synced_folder(fs, "/share");
            int before = copy->round_trips();
            store.merge_conflict_copies();
            look_trips = copy->round_trips() - before;
            before = copy->round_trips();
            std::chrono::nanoseconds start = fs.elapsed();
            id = store.register_record({"", "", "登録", "", "", "", ""});
            registering = fs.elapsed() - start;
            register_trips = copy->round_trips() - before;
            store.finish_change();
            register_total = copy->round_trips() - before;
            // The update follows a search of its ID, as in the window, where an update that would
            // empty a record no search showed asks first.
            store.merge_conflict_copies();
            const std::optional<store::found_row> found = store.search_record("100");
            ASSERT_TRUE(found);
            store::update_base base{"100", {}, found->row};
            for (std::size_t i = 0; i < base.shown.size(); ++i)
                base.shown[i] = found->cells[i].value_or("");
            store::record fields = base.shown;
            fields[2] = "変更";
            store.merge_conflict_copies();
            before = copy->round_trips();
            start = fs.elapsed();
            updated = store.update_record("100", fields, base);
            updating = fs.elapsed() - start;
            update_trips = copy->round_trips() - before;
            store.finish_change();
            update_total = copy->round_trips() - before;
        });
        share.run();
        ASSERT_TRUE(id);
        ASSERT_EQ(updated, store::UpdateResult::updated);
        const auto ms = [](std::chrono::nanoseconds t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); };
        std::cout << "[ figures  ] at " << 2 * one_way.count() << " ms a round trip: the look for copies " << look_trips
                  << " round trips; a registration " << register_trips << " round trips to its result, " << ms(registering)
                  << " ms, " << register_total << " with the lock let go of; an update " << update_trips << " round trips, "
                  << ms(updating) << " ms, " << update_total << " in all\n";
        EXPECT_EQ(look_trips, 1);
        // At 1.4 s, one of them renews the lease on the way.
        EXPECT_LE(register_trips, 12);
        EXPECT_LE(update_trips, 12);
        EXPECT_LE(register_total, 16);
        EXPECT_LE(update_total, 16);
    }
}

// The look for conflict copies at an action's start lists the folder; while that listing is fresh,
// the change reads a spreadsheet program's lock file only where it was listed. One that appears
// after an older listing is still seen.
TEST(LockProtocol, ASpreadsheetProgramsLockFileIsSeenThroughTheListingOrDespiteIt)
{
    struct Case {
        const char* what;
        bool before_look;                  // the lock file is there when the folder is listed
        std::chrono::seconds then_pause;   // from the look to the registration
        bool after_look;                   // the lock file is put there after the look
        bool asked;
    };
    const Case cases[] = {
        {"there when listed", true, 0s, false, true},
        {"none", false, 0s, false, false},
        {"made after a listing that is no longer fresh", false, 30s, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(3));
        const std::string office_lock = ".~lock.data.xlsx#";
        if (c.before_look)
            share.put(office_lock, ",someone,pc-x,01.01.2027 10:00,file:///home;");
        std::vector<std::string> asked;
        std::optional<int> id;
        share.start({"slow-pc", "boot-s", 700ms}, [&](store::FileSystem& fs) {
            test_support::CallbackQuestions questions;
            questions.confirm_save = [&](const std::string& holder) {
                asked.push_back(holder);
                return true;
            };
            store::RecordStore store(fs, &questions);
            store.merge_conflict_copies();
            fs.pause(c.then_pause);
            if (c.after_look)
                share.put(office_lock, ",someone,pc-x,01.01.2027 10:00,file:///home;");
            id = store.register_record({"", "", "登録", "", "", "", ""});
        });
        share.run();
        EXPECT_TRUE(id);
        EXPECT_EQ(asked, c.asked ? std::vector<std::string>{"someone"} : std::vector<std::string>{});
    }
}

// While a registration waits in line for a holder that keeps working, each look costs one round
// trip, after the first try, which makes its place in line; no folder is scanned and the file
// server's time is not asked for a lock that is renewed. Once handed the lock, the registration
// costs no more than alone.
TEST(LockProtocol, EachTryWhileWaitingTakesAtMostTwoRoundTrips)
{
    const auto save_anyway = [](const std::string&) { return true; };
    for (const std::chrono::milliseconds one_way : {700ms, 50ms}) {
        SCOPED_TRACE(one_way.count());
        int alone = 0;
        {
            SimulatedShare share;
            share.put("data.xlsx", register_bytes(100));
            SimulatedShare::Copy* copy = nullptr;
            copy = &share.start({"slow-pc", "boot-s", one_way}, [&](store::FileSystem& fs) {
                store::is_synced_folder(fs, "/share");
                const int before = copy->round_trips();
                test_support::register_record(fs, {"", "", "登録", "", "", "", ""}, save_anyway);
                alone = copy->round_trips() - before;
            });
            share.run();
        }
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(100));
        bool held = false;
        // The round trips of each try while waiting, up to the first look at the data file.
        std::vector<int> tries{0};
        bool loading = false;
        int after = 0;
        std::optional<int> id;
        share.start(pc_b, holding(45s, held));
        SimulatedShare::Copy& slow = share.start({"slow-pc", "boot-s", one_way}, [&](store::FileSystem& fs) {
            id = test_support::register_record(fs, {"", "", "登録", "", "", "", ""}, save_anyway);
        }, 1000ms);
        slow.fault = [&](Call, const std::string& path) -> std::optional<store::FsResult> {
            // Waiting ends with the first call on any other file than the lock's and the line's.
            loading = loading || path.find(".meibo-lock") == std::string::npos;
            ++(loading ? after : tries.back());
            return std::nullopt;
        };
        slow.paused = [&](std::chrono::milliseconds) {
            if (!loading)
                tries.push_back(0);
        };
        share.run();
        ASSERT_TRUE(id);
        EXPECT_TRUE(held);
        ASSERT_GE(tries.size(), 3u);
        // Making the lock file, reading the one there, making its place in line and writing it.
        EXPECT_EQ(tries.front(), 4);
        for (std::size_t i = 1; i < tries.size(); ++i)
            EXPECT_LE(tries[i], 2) << i;
        EXPECT_LE(after, alone);
        int waiting = 0;
        for (int t : tries)
            waiting += t;
        std::cout << "[ figures  ] at " << 2 * one_way.count() << " ms a round trip: " << tries.size() << " tries in "
                  << waiting << " round trips, then " << after << "; " << alone << " alone\n";
    }
}
