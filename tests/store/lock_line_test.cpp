// Copies waiting for the lock on a shared folder are served in the order they came, as the file
// server ordered their places in line, and a copy that stops waiting holds up nobody behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "lease/data_file_lock.h"
#include "store/record_store.h"
#include "support/simulated_share.h"
#include "support/store_calls.h"
#include "support/zip_util.h"
#include "xlsx/workbook.h"

namespace {

using namespace std::chrono_literals;
using test_support::Call;
using test_support::SimulatedShare;
using Machine = SimulatedShare::Machine;

std::string empty_register()
{
    std::string row = "<row r=\"1\">";
    for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
        row += test_support::text_cell(std::string(1, char('A' + i)) + "1", store::HEADER_ROW[i]);
    return test_support::workbook_with_sheet(test_support::sheet(row + "</row>"));
}

// The IDs in the register, in the order they were saved.
std::vector<int> saved_ids(const std::string& bytes)
{
    std::vector<int> ids;
    for (const store::record& r : test_support::records_of_listing(test_support::list_all(xlsx::Workbook::load_bytes(bytes, "data.xlsx"))))
        ids.push_back(std::stoi(r[1]));
    return ids;
}

Machine machine(int i, std::chrono::milliseconds one_way = 1ms)
{
    return {"pc-" + std::to_string(i), "boot-" + std::to_string(i), one_way};
}

// One registration: when it started, and the ID it was saved under.
struct Registration {
    std::chrono::nanoseconds started{0};
    int id = 0;
};

// Registers `count` records, pausing `between` after each, noting each in `done`.
std::function<void(store::FileSystem&)> registering(std::vector<Registration>& done, int count,
                                                     std::chrono::milliseconds between)
{
    return [&done, count, between](store::FileSystem& fs) {
        for (int i = 0; i < count; ++i) {
            Registration r{fs.elapsed()};
            if (const std::optional<int> id = test_support::register_record(fs, {"", "", "登録", "", "", "", ""}, {}))
                r.id = *id;
            done.push_back(r);
            fs.pause(between);
        }
    };
}

// Holds the lock for `hold`, renewing it as a working copy does.
std::function<void(store::FileSystem&)> holding(std::chrono::milliseconds hold)
{
    return [hold](store::FileSystem& fs) {
        store::DataFileLock lock(fs, test_support::locate_data_file(fs));
        const std::chrono::nanoseconds until = fs.elapsed() + hold;
        while (fs.elapsed() < until) {
            fs.pause(1s);
            lock.keep_alive();
        }
    };
}

}  // namespace

// However the copies' links and pauses differ, hardly any registration sees more than two that
// started after it saved before it, and none many more. Without the line, copies that came back
// quickly went first again and again: one registration saw fifty others go before it.
TEST(LockLine, CopiesAreServedInTheOrderTheyCame)
{
    struct Case {
        const char* what;
        std::function<void(SimulatedShare&, std::vector<Registration>&)> start;
    };
    const std::vector<Case> cases = {
        {"eight copies arriving 300 ms apart while one holds the lock for 5 s",
         [](SimulatedShare& share, std::vector<Registration>& done) {
             share.start(machine(9), holding(5s));
             for (int i = 0; i < 8; ++i)
                 share.start(machine(i, i % 2 ? 20ms : 1ms), registering(done, 1, 0ms), 1000ms + i * 300ms);
         }},
        {"eight copies coming back after pauses of their own",
         [](SimulatedShare& share, std::vector<Registration>& done) {
             for (int i = 0; i < 8; ++i)
                 share.start(machine(i, std::chrono::milliseconds(1 + i % 3)),
                             registering(done, 12, std::chrono::milliseconds(i * 37 % 100)), std::chrono::milliseconds(i * 5));
         }},
        {"eight copies coming back after pauses of their own, two of them over slow links",
         [](SimulatedShare& share, std::vector<Registration>& done) {
             for (int i = 0; i < 8; ++i)
                 share.start(machine(i, i < 2 ? 150ms : 1ms), registering(done, 12, std::chrono::milliseconds(i * 37 % 100)),
                             std::chrono::milliseconds(i * 5));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedShare share;
        share.put("data.xlsx", empty_register());
        std::vector<Registration> done;
        c.start(share, done);
        share.run();
        const std::vector<int> order = saved_ids(*share.get("data.xlsx"));
        ASSERT_EQ(order.size(), done.size());
        const auto place = [&order](int id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
        // The one moment a handing over leaves the lock free (while the holder reads back what it
        // moved aside) lets a copy that comes just then go first, and one that took its place in
        // line after a copy that had its turn meanwhile walks the line again: a few go further back.
        int worst = 0, further_back = 0;
        for (const Registration& r : done) {
            ASSERT_NE(r.id, 0);
            const auto overtaken = static_cast<int>(std::count_if(done.begin(), done.end(), [&](const Registration& later) {
                return later.started > r.started && place(later.id) < place(r.id);
            }));
            worst = std::max(worst, overtaken);
            further_back += overtaken > 2 ? 1 : 0;
        }
        EXPECT_LE(further_back * 10, static_cast<int>(done.size()));
        EXPECT_LE(worst, 12);
        std::cout << "[ figures  ] " << c.what << ": " << further_back << " of " << done.size()
                  << " saw more than two that came later go first, at most " << worst << "\n";
        EXPECT_EQ(share.names(), std::vector<std::string>{"data.xlsx"});
    }
}

// A copy that stops waiting in line, as its user says or because its machine stops, holds up the
// copies behind it no longer than a lease; the files of the line go with the lock.
TEST(LockLine, ACopyThatStopsWaitingHoldsUpNobodyBehindIt)
{
    struct Case {
        const char* what;
        bool user_stops;             // else its machine stops for 10 min
        std::chrono::seconds at_most;  // the copy after it, from its start
    };
    const Case cases[] = {
        {"its user stops waiting", true, 9s},
        {"its machine stops", false, 9s + store::DataFileLock::lease + 2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedShare share;
        share.put("data.xlsx", empty_register());
        std::vector<Registration> first, after;
        std::string failure;
        share.start(machine(9), holding(10s));
        share.start(machine(0), registering(first, 1, 0ms), 1000ms);
        SimulatedShare::Copy& stopping = share.start(machine(1), [&](store::FileSystem& fs) {
            try {
                test_support::register_record(fs, {"", "", "登録", "", "", "", ""}, {}, [&](const store::LockWait& wait) {
                    return !c.user_stops || wait.waited < 3s;
                });
            } catch (const store::StoreError& e) {
                failure = e.what();
            }
        }, 2000ms);
        if (!c.user_stops) {
            auto stopped = std::make_shared<bool>(false);
            stopping.stall = [&share, stopped](Call, const std::string&) {
                if (*stopped || share.now() < 5s)
                    return 0ms;
                *stopped = true;
                return std::chrono::milliseconds(600s);
            };
        }
        SimulatedShare::Copy& behind = share.start(machine(2), registering(after, 1, 0ms), 3000ms);
        share.run();
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_NE(after[0].id, 0);
        EXPECT_GE(behind.ended_at(), 10s);
        EXPECT_LE(behind.ended_at() - behind.started_at(), c.at_most);
        if (c.user_stops)
            EXPECT_NE(failure.find(store::cause_name(store::Cause::wait_cancelled)), std::string::npos) << failure;
        else
            EXPECT_TRUE(failure.empty()) << failure;
        EXPECT_EQ(saved_ids(*share.get("data.xlsx")).size(), c.user_stops ? 2u : 3u);
        EXPECT_EQ(share.names(), std::vector<std::string>{"data.xlsx"});
    }
}
