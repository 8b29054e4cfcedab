/*
 * These tests check that separate processes sharing one data file neither lose records nor leave
 * it damaged. Each test works in a temporary folder and forks children through a helper that turns
 * a true or false result into an exit status, which the parent then collects. Two tests look at
 * contention: parallel registrations, and a wait for a lock that the parent holds. The other two
 * kill a child during a save and compare the file's bytes with the old and new content; there a
 * signal from child to parent has to arrive before the kill.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "lease/data_file_lock.h"
#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/faulty_file_system.h"
#include "support/fuse_mount.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"

namespace {

using test_support::Signal;

using test_support::InTempDir;
using test_support::read_file;
using test_support::write_file;

// Runs `body` in a child process; its exit status is 0 when body returned true.
pid_t spawn(const std::function<bool()>& body)
{
    // The child leaves through _exit, so it doesn't return into the test or run the parent's
    // destructors. An exception leaves ok false and so gives status 1.
    pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    return pid;
}

// Blocks until the child ends. A child ended by a signal gives -1, which differs from both
// statuses that spawn produces.
int exit_status(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool register_one()
{
    test_support::register_record({"", "", "", "", "", "", ""});
    return true;
}

std::vector<std::string> id_column(const std::string& listing)
{
    std::vector<std::string> ids;
    std::istringstream lines(listing);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        auto first = line.find('\t');
        // The ID is the second tab-separated field. In "2026/1/5\t101\t..." the tabs stand at 8
        // and 12, so 12 - 8 - 1 = 3 characters are taken from position 9.
        ids.push_back(line.substr(first + 1, line.find('\t', first + 1) - first - 1));
    }
    return ids;
}

}  // namespace

TEST(Concurrency, TwoCopiesRegisteringAtOnceLoseNothing)
{
    InTempDir dir;
    // Created before the forks, so both children start from the same existing file.
    test_support::ensure_data_file();
    auto hundred = [] {
        for (int i = 0; i < 100; ++i)
            register_one();
        return true;
    };
    pid_t a = spawn(hundred);
    pid_t b = spawn(hundred);
    ASSERT_EQ(exit_status(a), 0);
    ASSERT_EQ(exit_status(b), 0);

    auto ids = id_column(test_support::list_all(test_support::load()));
    EXPECT_EQ(ids.size(), 200u);
    // The row count shows a lost registration; the set shows an ID given out twice.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 200u);
}

TEST(Concurrency, ALockHeldTooLongEndsTheWaitWithAMessage)
{
    InTempDir dir;
    test_support::ensure_data_file();
    const std::string before = read_file("data.xlsx");
    store::FileSystem& fs = store::system_file_system();
    store::DataFileLock held(fs, test_support::locate_data_file(fs));
    pid_t child = spawn([&fs] {
        try {
            store::DataFileLock lock(fs, test_support::locate_data_file(fs), {}, std::chrono::milliseconds(50));
        } catch (const store::StoreError& e) {
            return e.step() == store::Step::busy;
        }
        // Reached when the lock was obtained although the parent still holds it, which fails the
        // test.
        return false;
    });
    EXPECT_EQ(exit_status(child), 0);
    EXPECT_EQ(read_file("data.xlsx"), before);
}

// A save killed at any moment leaves the old or the new file, never a mix.
TEST(Concurrency, SaveKilledAtEachStepLeavesOldOrNewContent)
{
    struct Case {
        const char* step;
        test_support::Call before;  // the call the save is killed before
        bool expect_new;
    };
    const std::vector<Case> cases = {
        {"before the write", test_support::Call::write, false},
        {"before the flush", test_support::Call::sync, false},
        {"at the move into place", test_support::Call::rename, false},
        {"after the move, before the folder's flush", test_support::Call::flush_folder, true},
    };
    for (const auto& c : cases) {
        InTempDir dir;
        const std::string old_bytes = xlsx::new_workbook({{1, xlsx::CellWrite::Kind::text, "old"}});
        const std::string new_bytes = xlsx::new_workbook({{1, xlsx::CellWrite::Kind::text, "new"}});
        write_file("data.xlsx", old_bytes);
        Signal reached;
        // The step says when it is reached, then waits to be killed.
        test_support::FaultyFileSystem stopping([&](test_support::Call call, const std::string&) -> std::optional<store::FsResult> {
            if (call == c.before) {
                reached.send();
                // pause returns after a handled signal, hence the loop.
                for (;;)
                    ::pause();
            }
            return std::nullopt;
        });
        pid_t child = spawn([&] {
            store::replace_file(stopping, "data.xlsx", new_bytes);
            return true;
        });
        ASSERT_TRUE(reached.wait()) << c.step;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        // The rename is the dividing point: a kill before it leaves the old bytes, a kill after it
        // the new ones.
        EXPECT_EQ(read_file("data.xlsx"), c.expect_new ? new_bytes : old_bytes) << c.step;
        EXPECT_NO_THROW(test_support::load()) << c.step;
    }
}

// Killed at random moments while saving over and over, the file is always one of the two.
TEST(Concurrency, SaveKilledAtRandomMomentsLeavesAWholeFile)
{
    InTempDir dir;
    // The two texts differ in letter and length, so a mixture or a cut-off file equals neither.
    const std::string a = xlsx::new_workbook({{1, xlsx::CellWrite::Kind::text, std::string(20000, 'a')}});
    const std::string b = xlsx::new_workbook({{1, xlsx::CellWrite::Kind::text, std::string(30000, 'b')}});
    write_file("data.xlsx", a);
    std::mt19937 random(12345);
    for (int round = 0; round < 30; ++round) {
        Signal started;
        pid_t child = spawn([&] {
            started.send();
            // The loop has no end; the child stops when it is killed. It starts with b because the
            // file first holds a.
            for (int i = 0;; ++i)
                store::replace_file(store::system_file_system(), "data.xlsx", i % 2 ? a : b);
            return true;
        });
        ASSERT_TRUE(started.wait());
        // Let the child run for a random stretch before it is killed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 20000);
        // Spins for 0 to 19999 microseconds, so the kill can land at different points of a save.
        while (std::chrono::steady_clock::now() < until) {
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = read_file("data.xlsx");
        ASSERT_TRUE(now == a || now == b) << "round " << round;
    }
}
