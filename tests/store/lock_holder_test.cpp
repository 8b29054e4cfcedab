// Who holds the lock file, and what happens when a holder is judged gone while it is not: two
// copies never both write, whatever the clocks, namespaces or timing; and no state of the lock
// file, or of the files beside it, leaves an action waiting for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "store/data_file_lock.h"
#include "store/file_calls_posix.h"
#include "store/messages.h"
#include "store/record_store.h"
#include "store/sheet_records.h"
#include "support/fuse_mount.h"
#include "support/temp_dir.h"

namespace {

using test_support::Signal;

namespace fs = std::filesystem;
using test_support::exit_status;
using test_support::InTempDir;
using test_support::read_file;
using test_support::spawn_in;
using test_support::write_file;

constexpr std::chrono::milliseconds short_wait{50};
const std::string lock_file = store::lock_file_name("data.xlsx");

std::string first_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string host_name()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string pid_namespace()
{
    char link[128] = {};
    return std::string(link, static_cast<std::size_t>(std::max<ssize_t>(0, ::readlink("/proc/self/ns/pid", link, sizeof link - 1))));
}

std::string process_start(const std::string& pid)
{
    const std::string stat = first_line("/proc/" + pid + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    return field;
}

struct Holder {
    std::string host = host_name();
    long pid = ::getpid();
    long long time = std::time(nullptr);
    std::string boot = first_line("/proc/sys/kernel/random/boot_id");
    std::string pid_ns = pid_namespace();
    std::string start = process_start("self");
    std::string text() const
    {
        return "meibo\n" + host + "\n" + std::to_string(pid) + "\n" + std::to_string(time) + "\n" + boot + "\n" + pid_ns +
               "\n" + start + "\nabcdef\n";
    }
};

void set_modified(const std::string& path, long long seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

long long modified(const std::string& path)
{
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mtime;
}

pid_t ended_process()
{
    pid_t pid = spawn_in(".", [] { return 0; });
    exit_status(pid);
    return pid;
}

std::vector<std::string> names_in_file()
{
    std::vector<std::string> names;
    std::istringstream lines(store::list_all(store::load()));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string cell;
        for (int i = 0; i < 3; ++i)
            std::getline(cells, cell, '\t');
        names.push_back(cell);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool is_superuser()
{
    return ::geteuid() == 0;
}

}  // namespace

// A holder on this machine (same host, boot and PID namespace) is asked whether it runs; any
// other is judged by the age of its lock file on the file server's clock, whatever the holder's
// own clock says.
TEST(LockHolder, AHolderIsJudgedByItsProcessOnThisMachineElseByTheServersClock)
{
    const long long now = std::time(nullptr);
    const pid_t ended = ended_process();
    auto holder = [](auto change) {
        Holder h;
        change(h);
        return h.text();
    };
    struct Case {
        const char* holder;
        std::string content;
        long long modified;
        bool taken_over;
    };
    const std::vector<Case> cases = {
        {"this machine, ended", holder([&](Holder& h) { h.pid = ended; }), now, true},
        {"this machine, running for an hour", Holder().text(), now - 3600, false},
        {"this machine, its number now another process's", holder([](Holder& h) { h.start = "1"; }), now, true},
        {"this host name, another boot", holder([&](Holder& h) { h.pid = ended, h.boot = "another-boot"; }), now, false},
        {"this host name, another PID namespace", holder([&](Holder& h) { h.pid = ended, h.pid_ns = "pid:[1]"; }), now,
         false},
        {"other machine whose clock is 40 s slow", holder([&](Holder& h) { h.host = "other", h.time = now - 40; }), now,
         false},
        {"other machine whose clock is 40 s fast, long ago", holder([&](Holder& h) { h.host = "other", h.time = now + 40; }),
         now - 60, true},
        {"other machine, long ago", holder([](Holder& h) { h.host = "other"; }), now - 60, true},
        {"dated 2100", holder([](Holder& h) { h.host = "other"; }), 4102444800, false},
        {"empty, just made", "", now, false},
        {"empty, left by a crash while it was made", "", now - 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        InTempDir dir;
        store::ensure_data_file();
        write_file(lock_file, c.content);
        set_modified(lock_file, c.modified);
        const std::string before = read_file("data.xlsx");
        try {
            store::DataFileLock lock(short_wait);
            EXPECT_TRUE(c.taken_over);
            EXPECT_NE(read_file(lock_file), c.content);
        } catch (const store::StoreError& e) {
            EXPECT_FALSE(c.taken_over) << e.what();
            EXPECT_EQ(e.step(), store::Step::busy);
            EXPECT_EQ(read_file(lock_file), c.content);
        }
        EXPECT_EQ(read_file("data.xlsx"), before);
        // Dated in the future, it now waits out the limit from here.
        EXPECT_LE(modified(lock_file), std::time(nullptr));
    }
}

// A holder that runs in a container (another PID namespace) of this machine: its number means
// nothing here, so only the age of its lock tells.
TEST(LockHolder, AHolderInAnotherPidNamespaceIsWaitedFor)
{
    if (!is_superuser())
        GTEST_SKIP() << "a PID namespace can only be made by the superuser";
    InTempDir dir;
    store::ensure_data_file();
    Signal held, release;
    const pid_t outer = spawn_in(".", [&] {
        if (::unshare(CLONE_NEWPID) != 0)
            return 3;
        // The first process made after this is number 1 of the new namespace; its child, 2.
        const pid_t first = spawn_in(".", [&] {
            const pid_t holder = spawn_in(".", [&] {
                store::DataFileLock lock;
                held.send();
                release.wait();
                return lock.still_held() ? 0 : 1;
            });
            return exit_status(holder);
        });
        return exit_status(first);
    });
    ASSERT_TRUE(held.wait());
    EXPECT_NE(read_file(lock_file).find("\n2\n"), std::string::npos) << read_file(lock_file);
    EXPECT_THROW(store::DataFileLock lock(short_wait), store::StoreError);
    release.send();
    EXPECT_EQ(exit_status(outer), 0);
}

// Two copies find the same lock left behind; the second takes it over while the first is between
// its judgement and its removal. The first must not remove the lock the second now holds.
TEST(LockHolder, ALockPutInPlaceAfterAJudgementIsNeverRemoved)
{
    InTempDir dir;
    store::ensure_data_file();
    Holder gone;
    gone.host = "other";
    write_file(lock_file, gone.text());
    set_modified(lock_file, std::time(nullptr) - 60);

    static Signal* held;
    static Signal* release;
    static pid_t second;
    static bool delayed;
    Signal held_signal, release_signal;
    held = &held_signal;
    release = &release_signal;
    delayed = false;
    store::FileCalls calls{::write, ::fsync, [](const char* from, const char* to) -> int {
                               // The first moves the lock aside only once the second holds it.
                               if (!delayed && std::string(from).ends_with(".meibo-lock")) {
                                   delayed = true;
                                   second = spawn_in(".", [] {
                                       store::DataFileLock lock;
                                       held->send();
                                       release->wait();
                                       return lock.still_held() ? 0 : 1;
                                   });
                                   held->wait();
                               }
                               return ::rename(from, to);
                           }};
    {
        store::ScopedFileCalls slow(calls);
        EXPECT_THROW(store::DataFileLock first(std::chrono::milliseconds(300)), store::StoreError);
    }
    ASSERT_TRUE(delayed);
    EXPECT_NE(read_file(lock_file).find("\n" + std::to_string(second) + "\n"), std::string::npos);
    release->send();
    EXPECT_EQ(exit_status(second), 0);
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});
}

// Copy A, on another machine, stops between its last look at the lock and putting its file in
// place, long enough to be judged gone; B takes the lock over and saves. When A goes on, B's
// record must survive, with and without an atomic exchange of names on the filesystem.
TEST(LockHolder, AHolderStalledBeforeItsSaveKeepsTheRecordSavedMeanwhile)
{
    if (!is_superuser())
        GTEST_SKIP() << "another host name can only be given by the superuser";
    for (bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "with an atomic exchange" : "without one");
        InTempDir dir;
        store::ensure_data_file();
        static bool exchange_works;
        exchange_works = exchange;
        const pid_t a = spawn_in(".", [] {
            // Another machine: another host name.
            if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname("other-host", 10) != 0)
                return 3;
            static bool stalled = false;
            store::FileCalls calls{::write, ::fsync, ::rename};
            calls.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) -> int {
                if (flags == RENAME_EXCHANGE && !stalled) {
                    stalled = true;
                    ::raise(SIGSTOP);
                }
                if (flags == RENAME_EXCHANGE && !exchange_works) {
                    errno = EINVAL;
                    return -1;
                }
                return ::renameat2(from_dir, from, to_dir, to, flags);
            };
            store::ScopedFileCalls stalling(calls);
            store::register_record({"", "", "A", "", "", "", ""});
            return 0;
        });
        int status = 0;
        ASSERT_EQ(::waitpid(a, &status, WUNTRACED), a);
        ASSERT_TRUE(WIFSTOPPED(status));
        // Stalled for a minute, as far as the file server's clock can tell.
        set_modified(lock_file, std::time(nullptr) - 60);
        EXPECT_GT(store::register_record({"", "", "B", "", "", "", ""}), 0);
        ::kill(a, SIGCONT);
        EXPECT_EQ(exit_status(a), 0);
        EXPECT_EQ(names_in_file(), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});
    }
}

// Each state of the lock file and the files beside it ends an action within the usual wait: in a
// save, or in a message with the file as it was.
TEST(LockHolder, NoStateOfTheFilesBesideTheDataFileKeepsAnActionWaiting)
{
    enum class Action { register_, update, find };
    struct Case {
        const char* state;
        std::function<void()> make;
        Action action;
        std::string message;  // empty: the action succeeds
        bool superuser = false;
        // A lock just made is waited for until it is old enough to be judged left behind: which
        // comes first, that or the end of the wait, depends on how fast the machine is.
        bool or_saved = false;
    };
    const std::string directory_message = "data.xlsx: " + store::messages::lock_not_a_file("@/" + lock_file);
    const std::string pipe_message = std::string("data.xlsx: ") + store::messages::NOT_A_REGULAR_FILE;
    const std::string busy_message = std::string("data.xlsx: ") + store::messages::BUSY;
    const auto pipe = [](const std::string& name) { return [name] { fs::remove(name), ::mkfifo(name.c_str(), 0644); }; };
    const std::vector<Case> cases = {
        {"lock is a link to nothing", [] { fs::create_symlink("nowhere", lock_file); }, Action::register_, ""},
        {"lock is a pipe", pipe(lock_file), Action::register_, ""},
        {"lock is a folder", [] { fs::create_directory(lock_file); }, Action::register_, directory_message},
        {"lock is 3 GB, just written",
         [] {
             write_file(lock_file, "");
             fs::resize_file(lock_file, 3ull << 30);
         },
         Action::register_, busy_message, false, true},
        {"lock is 3 GB, left long ago",
         [] {
             write_file(lock_file, "");
             fs::resize_file(lock_file, 3ull << 30);
             set_modified(lock_file, std::time(nullptr) - 60);
         },
         Action::register_, ""},
        {"lock is empty, just made", [] { write_file(lock_file, ""); }, Action::register_, busy_message, false, true},
        {"the spreadsheet program's lock is a pipe", pipe(".~lock.data.xlsx#"), Action::register_, ""},
        {"the other office suites' owner file is a pipe", pipe("~$data.xlsx"), Action::update, ""},
        {"data file is a pipe, registering", pipe("data.xlsx"), Action::register_, pipe_message},
        {"data file is a pipe, updating", pipe("data.xlsx"), Action::update, pipe_message},
        {"data file is a pipe, searching", pipe("data.xlsx"), Action::find, pipe_message},
        {"another user's lock left behind in a folder where only owners remove files",
         [] {
             Holder gone;
             gone.host = "other";
             write_file(lock_file, gone.text());
             set_modified(lock_file, std::time(nullptr) - 60);
             ::chown(lock_file.c_str(), 1, 1);
             fs::permissions(".", fs::perms(01777));
             fs::permissions("data.xlsx", fs::perms(0666));
         },
         Action::register_,
         "data.xlsx: " + store::messages::lock_not_removable("@/" + lock_file), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.superuser && !is_superuser()) {
            std::cout << "[ skipped  ] " << c.state << ": needs another user\n";
            continue;
        }
        InTempDir dir;
        store::ensure_data_file();
        const int id = store::register_record({"", "", "before", "", "", "", ""});
        c.make();
        const std::string before = fs::is_regular_file(fs::symlink_status("data.xlsx")) ? read_file("data.xlsx") : "";
        std::string message = c.message;
        if (const auto at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, dir.path().string());
        Signal done;
        const pid_t child = spawn_in(".", [&] {
            // Ends the child, failing the case, should the action wait much longer than it may;
            // and keeps it from reading a large lock file whole.
            ::alarm(10);
            const rlimit memory{1ull << 30, 1ull << 30};
            ::setrlimit(RLIMIT_AS, &memory);
            if (c.superuser && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 2;
            std::string outcome;
            const auto save_anyway = [](const std::string&) { return true; };
            try {
                switch (c.action) {
                case Action::register_:
                    store::register_record({"", "", "after", "", "", "", ""}, save_anyway);
                    break;
                case Action::update:
                    store::update_record(std::to_string(id), {"", "", "after", "", "", "", ""}, save_anyway);
                    break;
                case Action::find:
                    store::find_record(std::to_string(id));
                    break;
                }
            } catch (const std::exception& e) {
                outcome = e.what();
            }
            const bool expected = outcome.empty() ? message.empty() || c.or_saved : outcome.starts_with(message);
            if (!expected)
                std::cerr << "outcome: " << (outcome.empty() ? "success" : outcome) << "\n";
            return expected ? 0 : 1;
        });
        EXPECT_EQ(exit_status(child), 0);
        const bool expect_saved = message.empty() && c.action != Action::find;
        if (expect_saved || c.or_saved) {
            const bool saved = store::list_all(store::load()).find("after") != std::string::npos;
            EXPECT_TRUE(saved || !expect_saved);
            if (!saved) {
                EXPECT_EQ(read_file("data.xlsx"), before);
            }
        } else if (!before.empty()) {
            EXPECT_EQ(read_file("data.xlsx"), before);
        }
        fs::permissions(".", fs::perms(0755));
    }
}

// Files that copies killed in the middle of a save left behind go once they are old enough that
// no running copy can still be at them; nothing else is touched. (Their age is the time of their
// last change, which no test can set back: the removal is asked for with a later limit.)
TEST(LockHolder, TemporaryFilesLeftByKilledCopiesAreRemoved)
{
    InTempDir dir;
    store::ensure_data_file();
    const std::vector<std::string> left = {".data.xlsx.Ab3dE9", ".data.xlsx.meibo-lock.x1Y2z3"};
    const std::vector<std::string> kept = {"data.xlsx.Ab3dE9", ".data.xlsx.Ab3dE", ".data.xlsx.Ab3dE9.bak",
                                           ".data.xlsx.Ab-dE9", ".other.xlsx.Ab3dE9"};
    for (const auto& name : left)
        write_file(name, "left");
    for (const auto& name : kept)
        write_file(name, "keep");
    fs::create_directory(".data.xlsx.Dir123");
    fs::create_symlink("data.xlsx", ".data.xlsx.Link12");

    // Just made: a running copy may be at them.
    store::register_record({});
    for (const auto& name : left)
        EXPECT_TRUE(fs::exists(name)) << name;

    const timespec later{std::time(nullptr) + 3600, 0};
    store::remove_leftover_files(dir.path().string(), ".data.xlsx.", later);
    store::remove_leftover_files(dir.path().string(), ".data.xlsx.meibo-lock.", later);
    for (const auto& name : left)
        EXPECT_FALSE(fs::exists(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(name)) << name;
    EXPECT_TRUE(fs::is_directory(".data.xlsx.Dir123"));
    EXPECT_TRUE(fs::is_symlink(".data.xlsx.Link12"));
    EXPECT_TRUE(fs::exists("data.xlsx"));
}
