// The lock and the save, as copies on several machines run them against one shared folder over
// slow links, with stalls, dead holders and unwilling filesystems, simulated on one clock so
// that minutes of waiting take no time and every run goes the same way. Whatever happens, every
// record reported saved is in the file, and no file but meibo's own is ever removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "lease/data_file_lock.h"
#include "lease/lock_file.h"
#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/simulated_share.h"
#include "support/store_calls.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"

namespace {

using namespace std::chrono_literals;
using store::FsError;
using test_support::Call;
using test_support::SimulatedShare;
using Machine = SimulatedShare::Machine;

const std::string lock_name = store::lock_file_name("data.xlsx");

// A register of the header row and `rows` records, IDs from 100 on.
std::string register_bytes(int rows)
{
    std::string data = "<row r=\"1\">";
    for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
        data += test_support::text_cell(std::string(1, char('A' + i)) + "1", store::HEADER_ROW[i]);
    data += "</row>";
    for (int r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r + 2);
        data += "<row r=\"" + n + "\">" + test_support::text_cell("A" + n, "2026-12-24") + "<c r=\"B" + n + "\"><v>" +
                std::to_string(100 + r) + "</v></c>" + test_support::text_cell("C" + n, "名前" + n) +
                test_support::text_cell("D" + n, "東京都") + test_support::text_cell("E" + n, "千代田区") +
                test_support::text_cell("F" + n, "男性") + test_support::text_cell("G" + n, "03-1111-1111") + "</row>";
    }
    return test_support::workbook_with_sheet(test_support::sheet(data));
}

// The IDs of the records in a register's bytes.
std::vector<std::string> ids_in(const std::string& bytes)
{
    std::vector<std::string> ids;
    for (const store::record& r : test_support::records_of_listing(test_support::list_all(xlsx::Workbook::load_bytes(bytes, "data.xlsx"))))
        ids.push_back(r[1]);
    return ids;
}

// What one copy's registrations came to.
struct Saved {
    std::vector<int> ids;
    std::vector<std::string> failures;
    std::vector<std::chrono::nanoseconds> took;
};

// Registers `count` records, `every` apart, noting what was reported.
std::function<void(store::FileSystem&)> registering(Saved& saved, int count, std::chrono::milliseconds every = 0ms)
{
    return [&saved, count, every](store::FileSystem& fs) {
        for (int i = 0; i < count; ++i) {
            const std::chrono::nanoseconds start = fs.elapsed();
            try {
                if (const std::optional<int> id = test_support::register_record(fs, {"", "", "登録", "", "", "", ""}, {}))
                    saved.ids.push_back(*id);
            } catch (const store::StoreError& e) {
                saved.failures.push_back(e.what());
            }
            saved.took.push_back(fs.elapsed() - start);
            if (every.count() > 0)
                fs.pause(every);
        }
    };
}

// Holds the lock for `hold`, renewing it as a working copy does, and notes whether it still held
// it at the end.
std::function<void(store::FileSystem&)> holding(std::chrono::milliseconds hold, bool& still_held)
{
    return [hold, &still_held](store::FileSystem& fs) {
        store::DataFileLock lock(fs, test_support::locate_data_file(fs));
        const std::chrono::nanoseconds until = fs.elapsed() + hold;
        while (fs.elapsed() < until) {
            fs.pause(1s);
            lock.keep_alive();
        }
        still_held = lock.may_replace();
    };
}

// A lock file as a holder on `machine` with process `pid` writes it.
std::string lock_of(const Machine& machine, long pid, long renewal = 0)
{
    store::LockFileContent content;
    content.holder = {machine.host, pid, machine.boot, "pid:[" + machine.host + "]", "start-" + std::to_string(pid)};
    content.since = 1'800'000'000;
    content.token = "00000000000000aa";
    content.lease = store::DataFileLock::lease;
    content.renewal = static_cast<std::uint64_t>(renewal);
    return store::lock_file_content(content);
}

// Stops the copy for `duration` before it moves its new data file into place the `nth` time.
SimulatedShare::Stall stall_at_move(std::chrono::milliseconds duration, int nth = 1)
{
    auto moves = std::make_shared<int>(0);
    return [=](Call call, const std::string& path) {
        if (call == Call::rename && path == "/share/data.xlsx" && ++*moves == nth)
            return duration;
        return 0ms;
    };
}

// Stops the copy for `duration` at the first call on its lock file, but closing it, once its new
// data file is in place: the request that lets the lock go, delayed on its way.
SimulatedShare::Stall stall_at_release(std::chrono::milliseconds duration)
{
    auto saved = std::make_shared<bool>(false);
    auto stalled = std::make_shared<bool>(false);
    return [=](Call call, const std::string& path) {
        if (call == Call::rename && path == "/share/data.xlsx")
            *saved = true;
        else if (*saved && !*stalled && call != Call::close && path.find(".meibo-lock") != std::string::npos) {
            *stalled = true;
            return duration;
        }
        return 0ms;
    };
}

const Machine pc_a{"pc-a", "boot-a", 1ms};
const Machine pc_b{"pc-b", "boot-b", 1ms};
const Machine pc_c{"pc-c", "boot-c", 1ms};
const Machine slow_pc{"slow-pc", "boot-s", 700ms};

struct Scenario {
    const char* what;
    // Starts the copies on `share`, whose registrations go into `saved` (one entry a copy).
    std::function<void(SimulatedShare& share, std::vector<Saved>& saved)> start;
    // Further expectations, after every copy has ended.
    std::function<void(SimulatedShare& share, std::vector<Saved>& saved)> check = {};
    // The files that must be in the folder at the end besides data.xlsx.
    std::vector<std::string> also_left = {};
    int rows = 10;
};

}  // namespace

// The faults that lost records or kept a lock for ever with a lock judged by its age alone, each
// a case; every record reported saved is in the file afterwards, none twice.
TEST(LockProtocol, EveryRecordReportedSavedIsKept)
{
    static bool held_to_the_end = false;
    const std::vector<Scenario> scenarios = {
        {"a registration over a link of 1.4 s round trip while another machine saves every second",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             share.start(slow_pc, registering(saved[0], 1));
             share.start(pc_b, registering(saved[1], 30, 1000ms), 1000ms);
         },
         [](SimulatedShare&, std::vector<Saved>& saved) {
             ASSERT_EQ(saved[0].took.size(), 1u);
             EXPECT_LT(saved[0].took[0], 30s);
         },
         {}, 860},
        {"a save 28 s slow that then stops 3 s before its move",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             share.start({"slow-pc", "boot-s", 800ms}, registering(saved[0], 1)).stall = stall_at_move(3s);
             share.start(pc_b, registering(saved[1], 40, 1000ms), 500ms);
         }},
        {"a save 10 s slow that then stops 25 s before its move",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             share.start({"slow-pc", "boot-s", 300ms}, registering(saved[0], 1)).stall = stall_at_move(25s);
             share.start(pc_b, registering(saved[1], 24, 1000ms), 500ms);
         }},
        {"saves stopped 31 s, 60 s and 10 min between their last check and their move",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             share.start(pc_a, registering(saved[0], 1)).stall = stall_at_move(31s);
             share.start(pc_c, registering(saved[1], 1), 40s).stall = stall_at_move(60s);
             share.start({"pc-d", "boot-d", 1ms}, registering(saved[2], 1), 120s).stall = stall_at_move(600s);
             share.start(pc_b, registering(saved[3], 60, 1000ms), 500ms);
         }},
        {"two copies stopped at their moves while a third saves in between",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             share.start(pc_a, registering(saved[0], 3, 5000ms)).stall = stall_at_move(40s, 2);
             share.start(pc_c, registering(saved[1], 3, 5000ms), 2000ms).stall = stall_at_move(40s, 1);
             share.start(pc_b, registering(saved[2], 28, 2000ms), 1000ms);
         }},
        {"eight machines registering back to back",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             for (int i = 0; i < 8; ++i)
                 share.start({"pc-" + std::to_string(i), "boot-" + std::to_string(i), 1ms}, registering(saved[i], 100));
         },
         [](SimulatedShare&, std::vector<Saved>& saved) {
             std::size_t kept = 0;
             std::vector<std::chrono::nanoseconds> took;
             for (const Saved& s : saved) {
                 kept += s.ids.size();
                 took.insert(took.end(), s.took.begin(), s.took.end());
             }
             EXPECT_EQ(kept, 800u);
             std::sort(took.begin(), took.end());
             const auto ms = [](std::chrono::nanoseconds t) {
                 return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
             };
             std::cout << "[ figures  ] eight machines back to back: median " << ms(took[took.size() / 2]) << " ms, p99 "
                       << ms(took[took.size() * 99 / 100]) << " ms, longest " << ms(took.back()) << " ms\n";
         },
         {}, 0},
        {"a lock whose holder's process cannot be judged (PID or time namespaces) is waited for",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             Machine hidden = pc_a;
             hidden.knows_its_processes = false;
             share.start(hidden, registering(saved[0], 1)).stall = stall_at_move(20s);
             share.start(hidden, registering(saved[1], 5, 1000ms), 1000ms);
         }},
        {"a clone of this machine (its host name, boot and PID namespace) that keeps renewing is never "
         "taken over, though its process does not run here",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             Machine original = pc_a, clone = pc_a;
             original.processes = 1;
             clone.processes = 2;
             share.start(original, holding(60s, held_to_the_end));
             share.start(clone, registering(saved[1], 1), 1000ms);
         },
         [](SimulatedShare&, std::vector<Saved>& saved) {
             EXPECT_TRUE(held_to_the_end);
             ASSERT_EQ(saved[1].took.size(), 1u);
             EXPECT_GE(saved[1].took[0], 59s);
         }},
        {"a copy stopped 40 s at its release, its lock taken over meanwhile, removes nobody's lock",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             share.start(pc_a, registering(saved[0], 1)).stall = stall_at_release(40s);
             share.start(pc_b, holding(60s, held_to_the_end), 1000ms);
             share.start(pc_c, registering(saved[2], 1), 50s);
         },
         [](SimulatedShare&, std::vector<Saved>& saved) {
             EXPECT_TRUE(held_to_the_end);
             ASSERT_EQ(saved[2].took.size(), 1u);
             // Waited for the holder that took over, to its end.
             EXPECT_GE(saved[2].took[0], 40s);
         }},
        {"a live holder on another machine that keeps renewing is never taken over",
         [](SimulatedShare& share, std::vector<Saved>& saved) {
             share.start(pc_a, holding(60s, held_to_the_end));
             share.start(pc_b, registering(saved[1], 1), 1000ms);
         },
         [](SimulatedShare&, std::vector<Saved>& saved) {
             EXPECT_TRUE(held_to_the_end);
             ASSERT_EQ(saved[1].took.size(), 1u);
             EXPECT_GE(saved[1].took[0], 59s);
         }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(scenario.rows));
        std::vector<Saved> saved(8);
        scenario.start(share, saved);
        share.run();

        const std::vector<std::string> ids = ids_in(*share.get("data.xlsx"));
        std::size_t reported = 0;
        for (const Saved& s : saved) {
            EXPECT_TRUE(s.failures.empty()) << s.failures.front();
            for (int id : s.ids) {
                EXPECT_EQ(std::count(ids.begin(), ids.end(), std::to_string(id)), 1) << id;
                ++reported;
            }
        }
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(scenario.rows) + reported);
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
        std::vector<std::string> expected = scenario.also_left;
        expected.push_back("data.xlsx");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(share.names(), expected);
        if (scenario.check)
            scenario.check(share, saved);
    }
}

// Who may take a lock over, and when: from a holder surely gone once its lock has stayed unchanged
// for a renewal interval, after a lease of seeing it unchanged from one that does not renew it,
// never from one that does.
TEST(LockProtocol, ALockIsTakenOverOnlyOnceItsHolderSurelyLetItGo)
{
    struct Case {
        const char* what;
        std::function<void(SimulatedShare&)> plant;  // before the registration starts at 10 s
        std::chrono::seconds at_least;
        std::chrono::seconds at_most;
    };
    const std::vector<Case> cases = {
        {"a holder on this machine that has ended: after a renewal interval",
         [](SimulatedShare& share) { share.put(lock_name, lock_of(pc_a, 999)); }, 15s, 16s},
        {"a live process on this machine named by a lock it never renews (planted): after a lease",
         [](SimulatedShare& share) {
             share.start(pc_a, [](store::FileSystem& fs) { fs.pause(600s); });
             share.put(lock_name, lock_of(pc_a, 100));
         },
         30s, 32s},
        {"another machine's lock that is not renewed: after a lease",
         [](SimulatedShare& share) { share.put(lock_name, lock_of(pc_b, 100)); }, 30s, 32s},
        // Another user's, so that no copy may date it again: its date is never trusted.
        {"another machine's lock dated an hour ahead, not renewed: after a lease",
         [](SimulatedShare& share) { share.put(lock_name, lock_of(pc_b, 100), 3600s); }, 30s, 32s},
        {"another machine's lock dated ten minutes back: after a renewal interval",
         [](SimulatedShare& share) { share.put(lock_name, lock_of(pc_b, 100), -600s); }, 15s, 16s},
        {"an empty lock file (its maker stopped while making it): after a moment",
         [](SimulatedShare& share) { share.put(lock_name, ""); }, 5s, 6s},
        {"a lock file of an earlier version, without a lease: after the same lease",
         [](SimulatedShare& share) { share.put(lock_name, "meibo\npc-b\n100\n1800000000\nboot-b\n\n\nabcdef\n"); },
         30s, 32s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(1));
        Saved saved;
        c.plant(share);
        share.start(pc_a, registering(saved, 1), 10s);
        share.run();
        ASSERT_EQ(saved.ids.size(), 1u) << (saved.failures.empty() ? "" : saved.failures.front());
        EXPECT_GE(saved.took[0], c.at_least);
        EXPECT_LE(saved.took[0], c.at_most);
        EXPECT_EQ(share.names(), std::vector<std::string>{"data.xlsx"});
    }
}

// Only meibo's own temporary files are ever removed as left behind: a user's files whose names
// merely look like them stay, whatever their age.
TEST(LockProtocol, NoFileButMeibosOwnIsRemoved)
{
    SimulatedShare share;
    share.put("data.xlsx", register_bytes(1));
    const std::vector<std::string> users_files = {".data.xlsx.backup", ".data.xlsx.2025Q4", ".data.xlsx.abc123",
                                                  ".data.xlsx.meibo-tmp-notsixteenhex", "data.xlsx.meibo-tmp-0123456789abcdef"};
    for (const std::string& name : users_files)
        share.put(name, "the user's own");
    // What a copy that stopped for good left: its lock and its new data file, and a lock moved aside.
    share.put(lock_name, lock_of(pc_b, 100));
    share.put(".data.xlsx.meibo-tmp-00000000000000aa", "half a save");
    share.put(lock_name + ".meibo-tmp-0123456789abcdef", "a lock moved aside");
    Saved saved;
    share.start(pc_a, registering(saved, 1), 200s);
    share.run();
    ASSERT_EQ(saved.ids.size(), 1u);
    std::vector<std::string> expected = users_files;
    expected.push_back("data.xlsx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(share.names(), expected);
    for (const std::string& name : users_files)
        EXPECT_EQ(share.get(name), "the user's own") << name;
}

// A filesystem that answers otherwise than expected never makes the lock lost or kept for ever.
TEST(LockProtocol, ALockFileHeldOpenByAnotherProgramIsLetGoOfOnceItCanBe)
{
    // A virus scanner or sync client holds the lock file open, without sharing its removal, for
    // the first 8 s: the release is tried again with pauses and then left; the next change of
    // the same copy takes its own lock back once the file can be moved.
    SimulatedShare share;
    share.put("data.xlsx", register_bytes(1));
    Saved saved;
    SimulatedShare::Copy& copy = share.start(pc_a, registering(saved, 3, 1000ms));
    int refusals = 0;
    copy.fault = [&share, &refusals](Call call, const std::string& path) -> std::optional<store::FsResult> {
        if ((call == Call::remove || call == Call::rename) && path.find(".meibo-lock") != std::string::npos &&
            share.now() < 8s) {
            ++refusals;
            return test_support::fails_with(FsError::in_use);
        }
        return std::nullopt;
    };
    share.run();
    EXPECT_TRUE(saved.failures.empty()) << saved.failures.front();
    EXPECT_EQ(saved.ids.size(), 3u);
    // Tried again with pauses, not in a busy loop.
    EXPECT_GT(refusals, 5);
    EXPECT_LT(refusals, 400);
    EXPECT_EQ(share.names(), std::vector<std::string>{"data.xlsx"});
}

// Failures are named: the full disk when the lock file is written, the lock file and its holder
// when a lock that stopped changing cannot be taken over within a change's patience.
TEST(LockProtocol, FailuresNameTheirCauseTheLockFileAndItsHolder)
{
    {
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(1));
        Saved saved;
        share.start(pc_a, registering(saved, 1)).fault = [](Call call, const std::string& path) -> std::optional<store::FsResult> {
            if (call == Call::rewrite && path.find(".meibo-lock") != std::string::npos)
                return test_support::fails_with(FsError::no_space);
            return std::nullopt;
        };
        share.run();
        ASSERT_EQ(saved.failures.size(), 1u);
        EXPECT_NE(saved.failures[0].find(store::cause_name(store::Cause::disk_full)), std::string::npos) << saved.failures[0];
        EXPECT_EQ(share.names(), std::vector<std::string>{"data.xlsx"});
    }
    {
        // Left by a copy that stopped, and held open by another program so that it cannot be moved.
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(1));
        share.put(lock_name, lock_of(pc_b, 100));
        Saved saved;
        share.start(pc_a, registering(saved, 1)).fault = [](Call call, const std::string& path) -> std::optional<store::FsResult> {
            if (call == Call::rename && path.find(".meibo-lock") != std::string::npos)
                return test_support::fails_with(FsError::in_use);
            return std::nullopt;
        };
        share.run();
        ASSERT_EQ(saved.failures.size(), 1u);
        const std::string& message = saved.failures[0];
        EXPECT_NE(message.find("/share/" + lock_name), std::string::npos) << message;
        EXPECT_NE(message.find("pc-b"), std::string::npos) << message;
        EXPECT_GE(saved.took[0], store::DataFileLock::default_patience);
        EXPECT_LT(saved.took[0], store::DataFileLock::default_patience + 2s);
        EXPECT_EQ(share.get(lock_name), lock_of(pc_b, 100));
    }
}

// A holder that keeps renewing is waited for past any patience, the waiter told how long the lock
// has been held by its own clock and that it is renewed; it is refused only when the user stops.
TEST(LockProtocol, AHolderThatKeepsRenewingIsWaitedForUntilTheUserStops)
{
    for (const bool user_stops : {false, true}) {
        SCOPED_TRACE(user_stops ? "the user stops at 150 s" : "the user waits");
        SimulatedShare share;
        share.put("data.xlsx", register_bytes(1));
        bool held = false;
        std::vector<store::LockWait> told;
        std::optional<int> id;
        std::string failure;
        std::chrono::nanoseconds took{0};
        share.start(pc_b, holding(200s, held));
        share.start(slow_pc, [&](store::FileSystem& fs) {
            const std::chrono::nanoseconds start = fs.elapsed();
            try {
                id = test_support::register_record(fs, {"", "", "登録", "", "", "", ""}, {}, [&](const store::LockWait& wait) {
                    told.push_back(wait);
                    return !user_stops || wait.waited < 150s;
                });
            } catch (const store::StoreError& e) {
                failure = e.what();
            }
            took = fs.elapsed() - start;
        }, 1000ms);
        share.run();
        EXPECT_TRUE(held);
        ASSERT_FALSE(told.empty());
        const store::LockWait& last = told.back();
        EXPECT_EQ(last.host, "pc-b");
        EXPECT_TRUE(last.renewing);
        // Measured on this copy's clock from its first look, a few round trips into its wait.
        EXPECT_GE(last.held_for, std::chrono::duration_cast<std::chrono::seconds>(last.waited) - 5s);
        EXPECT_LE(last.held_for, std::chrono::duration_cast<std::chrono::seconds>(last.waited));
        EXPECT_FALSE(told.front().renewing);
        if (user_stops) {
            EXPECT_FALSE(id);
            EXPECT_NE(failure.find(store::cause_name(store::Cause::wait_cancelled)), std::string::npos) << failure;
            // And a few round trips to leave its place in line.
            EXPECT_LT(took, 160s);
        } else {
            EXPECT_TRUE(id) << failure;
            EXPECT_GE(took, 198s);
        }
    }
}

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
