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
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/lock_scenarios.h"
#include "support/simulated_share.h"
#include "support/store_calls.h"
#include "xlsx/workbook.h"

namespace {

using namespace std::chrono_literals;
using store::FsError;
using test_support::Call;
using test_support::holding;
using test_support::register_bytes;
using test_support::SimulatedShare;
using Machine = SimulatedShare::Machine;

const std::string lock_name = store::lock_file_name("data.xlsx");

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
