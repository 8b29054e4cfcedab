// Who holds the lock file, on real files and real processes: a holder is taken for gone only when
// it surely is, whatever the clocks and namespaces; two copies never both write; and no state of
// the lock file, or of the files beside it, leaves an action waiting for ever.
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

namespace fs = std::filesystem;
using test_support::exit_status;
using test_support::InTempDir;
using test_support::read_file;
using test_support::spawn_in;
using test_support::write_file;

constexpr std::chrono::milliseconds short_wait{300};
// Long enough to see a lock unchanged for a renewal interval, and to take it over.
constexpr std::chrono::milliseconds takeover_wait = store::DataFileLock::renewal_interval + std::chrono::seconds(5);
using test_support::Call;

store::FileSystem& system()
{
    return store::system_file_system();
}

// Takes the lock, waiting `wait` for a lock file that stays unchanged: true when it was taken.
bool lock_taken(std::chrono::milliseconds wait = short_wait)
{
    try {
        store::DataFileLock lock(system(), test_support::locate_data_file(system()), {}, wait);
        return true;
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::busy) << e.what();
        return false;
    }
}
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
               "\n" + start + "\n00000000000000ab\nlease 30\nrenewal 0000000000\n";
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
    std::istringstream lines(test_support::list_all(test_support::load()));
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

// A holder on this machine (same host, boot and PID namespace) is asked whether it runs: one that
// has ended is taken over once its lock has stayed unchanged for a renewal interval. Any other is
// waited for (here, for a while), whatever its own clock says, but one whose lock the file server
// dates long past its lease.
TEST(LockHolder, AHolderIsJudgedByItsProcessOnThisMachineElseWaitedFor)
{
    const long long now = std::time(nullptr);
    const pid_t ended = ended_process();
    Signal started, stop;
    const pid_t running = spawn_in(".", [&] {
        started.send();
        stop.wait();
        return 0;
    });
    ASSERT_TRUE(started.wait());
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
        bool synced = false;  // a sync client's folder (Syncthing's marker)
    };
    const std::vector<Case> cases = {
        {"this machine, ended", holder([&](Holder& h) { h.pid = ended; }), now, true},
        {"this machine, running", holder([&](Holder& h) { h.pid = running, h.start = process_start(std::to_string(running)); }),
         now, false},
        // Running, but its lease ran out long ago: stopped or hung, it can no longer save.
        {"this machine, running, not renewed for ten minutes",
         holder([&](Holder& h) { h.pid = running, h.start = process_start(std::to_string(running)); }), now - 600, true},
        {"this machine, its number now another process's",
         holder([&](Holder& h) { h.pid = running, h.start = "1"; }), now, true},
        {"this host name, another boot", holder([&](Holder& h) { h.pid = ended, h.boot = "another-boot"; }), now, false},
        {"this host name, another PID namespace", holder([&](Holder& h) { h.pid = ended, h.pid_ns = "pid:[1]"; }), now,
         false},
        {"this host name, PID namespace not known", holder([&](Holder& h) { h.pid = ended, h.pid_ns = ""; }), now, false},
        {"other machine whose clock is 40 s slow", holder([&](Holder& h) { h.host = "other", h.time = now - 40; }), now,
         false},
        {"other machine, a minute ago", holder([](Holder& h) { h.host = "other"; }), now - 60, false},
        {"other machine, dated 2100", holder([](Holder& h) { h.host = "other"; }), 4102444800, false},
        {"other machine, ten minutes ago", holder([](Holder& h) { h.host = "other"; }), now - 600, true},
        {"empty, just made", "", now, false},
        // Arrived by a sync client's copy from another PC: it keeps nobody out.
        {"other machine, just now, in a synced folder", holder([](Holder& h) { h.host = "other"; }), now, true, true},
        {"this machine, running, in a synced folder",
         holder([&](Holder& h) { h.pid = running, h.start = process_start(std::to_string(running)); }), now, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        InTempDir dir;
        test_support::ensure_data_file();
        if (c.synced)
            fs::create_directory(".stfolder");
        write_file(lock_file, c.content);
        set_modified(lock_file, c.modified);
        const std::string before = read_file("data.xlsx");
        EXPECT_EQ(lock_taken(c.taken_over ? takeover_wait : short_wait), c.taken_over);
        if (!c.taken_over) {
            EXPECT_EQ(read_file(lock_file), c.content);
            // Never dated again: its holder's renewals date it.
            EXPECT_EQ(modified(lock_file), c.modified);
        } else {
            EXPECT_FALSE(fs::exists(lock_file));
        }
        EXPECT_EQ(read_file("data.xlsx"), before);
    }
    stop.send();
    EXPECT_EQ(exit_status(running), 0);
}

// Holders in namespaces of this machine: in a PID namespace of its own, with or without its own
// /proc, or in a time namespace that shows process starts otherwise. A holder that runs is never
// taken for gone, by copies outside or inside the same namespaces.
TEST(LockHolder, HoldersInNamespacesAreJudgedAliveWhileTheyRun)
{
    if (!is_superuser())
        GTEST_SKIP() << "namespaces can only be made by the superuser";
    struct Case {
        const char* what;
        int holder_flags;       // namespaces the holder's parent makes
        bool taker_inside;      // the taker is made beside the holder, in the same namespaces
        bool time_offset;       // the namespace is a time namespace with its boot clock set on
    };
    const std::vector<Case> cases = {
        {"holder in a PID namespace seeing the outer /proc, taker outside", CLONE_NEWPID, false, false},
        {"holder and taker in one PID namespace seeing the outer /proc", CLONE_NEWPID, true, false},
        {"holder in a time namespace, taker outside", CLONE_NEWTIME, false, true},
        {"holder and taker in one time namespace", CLONE_NEWTIME, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        test_support::ensure_data_file();
        Signal held, release, taker_done;
        const pid_t outer = spawn_in(".", [&] {
            if (::unshare(c.holder_flags) != 0)
                return 3;
            if (c.time_offset) {
                std::ofstream offsets("/proc/self/timens_offsets");
                offsets << "boottime 100000 0\n";
                offsets.close();
                if (!offsets)
                    return 4;
            }
            // The first process made after this is in the new namespaces.
            const pid_t holder = spawn_in(".", [&] {
                store::DataFileLock lock(system(), test_support::locate_data_file(system()));
                held.send();
                release.wait();
                return lock.may_replace() ? 0 : 1;
            });
            int taken = 0;
            if (c.taker_inside) {
                if (!held.wait())
                    return 5;
                taken = exit_status(spawn_in(".", [] { return lock_taken() ? 1 : 0; }));
                taker_done.send();
            }
            return exit_status(holder) * 10 + taken;
        });
        if (!c.taker_inside) {
            ASSERT_TRUE(held.wait());
            EXPECT_FALSE(lock_taken());
        } else {
            ASSERT_TRUE(taker_done.wait());
        }
        release.send();
        EXPECT_EQ(exit_status(outer), 0);
        EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});
    }
}

// Two copies find the same lock long left behind; the second takes it over while the first is
// between its judgement and moving it aside. The first must not remove the lock the second holds.
TEST(LockHolder, ALockPutInPlaceAfterAJudgementIsNeverRemoved)
{
    InTempDir dir;
    test_support::ensure_data_file();
    Holder gone;
    gone.host = "other";
    write_file(lock_file, gone.text());
    set_modified(lock_file, std::time(nullptr) - 600);

    Signal held, release;
    pid_t second = 0;
    test_support::FaultyFileSystem slow([&](Call call, const std::string& path) -> std::optional<store::FsResult> {
        // The first moves the lock aside only once the second holds it.
        if (call == Call::rename && second == 0 && path.find(".meibo-lock.meibo-tmp-") != std::string::npos) {
            second = spawn_in(".", [&] {
                store::DataFileLock lock(system(), test_support::locate_data_file(system()));
                held.send();
                release.wait();
                return lock.may_replace() ? 0 : 1;
            });
            held.wait();
        }
        return std::nullopt;
    });
    EXPECT_THROW(store::DataFileLock first(slow, test_support::locate_data_file(slow), {}, takeover_wait),
                 store::StoreError);
    ASSERT_NE(second, 0);
    EXPECT_NE(read_file(lock_file).find("\n" + std::to_string(second) + "\n"), std::string::npos);
    release.send();
    EXPECT_EQ(exit_status(second), 0);
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});
}

// Copy A, on another machine, stops just before putting its file in place, long enough that its
// lock is taken over; B saves meanwhile. When A goes on, its move finds its new file gone, and A
// makes its change again: both records are kept.
TEST(LockHolder, AHolderStalledBeforeItsSaveKeepsTheRecordSavedMeanwhile)
{
    if (!is_superuser())
        GTEST_SKIP() << "another host name can only be given by the superuser";
    InTempDir dir;
    test_support::ensure_data_file();
    const pid_t a = spawn_in(".", [] {
        // Another machine: another host name.
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname("other-host", 10) != 0)
            return 3;
        bool stalled = false;
        test_support::FaultyFileSystem stalling([&](Call call, const std::string& path) -> std::optional<store::FsResult> {
            if (call == Call::rename && path.ends_with("/data.xlsx") && !stalled) {
                stalled = true;
                ::raise(SIGSTOP);
            }
            return std::nullopt;
        });
        test_support::register_record(stalling, {"", "", "A", "", "", "", ""}, {});
        return 0;
    });
    int status = 0;
    ASSERT_EQ(::waitpid(a, &status, WUNTRACED), a);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Stopped for ten minutes, as far as the file server's clock can tell.
    set_modified(lock_file, std::time(nullptr) - 600);
    EXPECT_GT(test_support::register_record({"", "", "B", "", "", "", ""}), 0);
    ::kill(a, SIGCONT);
    EXPECT_EQ(exit_status(a), 0);
    EXPECT_EQ(names_in_file(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});
}

// Each state of the lock file and the files beside it ends an action within moments: in a save,
// or in a message with the file as it was.
TEST(LockHolder, NoStateOfTheFilesBesideTheDataFileKeepsAnActionWaiting)
{
    enum class Action { register_, update, find };
    struct Case {
        const char* state;
        std::function<void()> make;
        Action action;
        std::string message;  // empty: the action succeeds
        bool superuser = false;
    };
    // The log's text, naming the lock file where the cause names it.
    const auto logged = [](store::Cause cause, const std::string& path = {}) {
        return std::string("data.xlsx: ") + store::cause_name(cause) + (path.empty() ? "" : " " + path);
    };
    const std::string directory_message = logged(store::Cause::lock_not_a_file, "@/" + lock_file);
    const std::string pipe_message = logged(store::Cause::not_a_regular_file);
    const auto pipe = [](const std::string& name) { return [name] { fs::remove(name), ::mkfifo(name.c_str(), 0644); }; };
    const std::vector<Case> cases = {
        {"lock is a link to nothing", [] { fs::create_symlink("nowhere", lock_file); }, Action::register_, ""},
        {"lock is a pipe", pipe(lock_file), Action::register_, ""},
        {"lock is a folder", [] { fs::create_directory(lock_file); }, Action::register_, directory_message},
        {"lock is 3 GB",
         [] {
             write_file(lock_file, "");
             fs::resize_file(lock_file, 3ull << 30);
         },
         Action::register_, ""},
        {"lock is empty, just made", [] { write_file(lock_file, ""); }, Action::register_, ""},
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
             set_modified(lock_file, std::time(nullptr) - 600);
             ::chown(lock_file.c_str(), 1, 1);
             fs::permissions(".", fs::perms(01777));
             fs::permissions("data.xlsx", fs::perms(0666));
         },
         Action::register_, logged(store::Cause::lock_not_removable, "@/" + lock_file), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.superuser && !is_superuser()) {
            std::cout << "[ skipped  ] " << c.state << ": needs another user\n";
            continue;
        }
        InTempDir dir;
        test_support::ensure_data_file();
        const int id = test_support::register_record({"", "", "before", "", "", "", ""});
        c.make();
        const std::string before = fs::is_regular_file(fs::symlink_status("data.xlsx")) ? read_file("data.xlsx") : "";
        std::string message = c.message;
        if (const auto at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, dir.path().string());
        const pid_t child = spawn_in(".", [&] {
            // Ends the child, failing the case, should the action wait much longer than it may;
            // and keeps it from reading a large lock file whole.
            ::alarm(30);
            const rlimit memory{1ull << 30, 1ull << 30};
            ::setrlimit(RLIMIT_AS, &memory);
            if (c.superuser && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 2;
            std::string outcome;
            const auto save_anyway = [](const std::string&) { return true; };
            try {
                switch (c.action) {
                case Action::register_:
                    test_support::register_record({"", "", "after", "", "", "", ""}, save_anyway);
                    break;
                case Action::update:
                    test_support::update_record(std::to_string(id), {"", "", "after", "", "", "", ""}, save_anyway);
                    break;
                case Action::find:
                    test_support::find_record(std::to_string(id));
                    break;
                }
            } catch (const std::exception& e) {
                outcome = e.what();
            }
            const bool expected = outcome.empty() ? message.empty() : outcome.starts_with(message);
            if (!expected)
                std::cerr << "outcome: " << (outcome.empty() ? "success" : outcome) << "\n";
            return expected ? 0 : 1;
        });
        EXPECT_EQ(exit_status(child), 0);
        if (message.empty() && c.action != Action::find) {
            EXPECT_NE(test_support::list_all(test_support::load()).find("after"), std::string::npos);
        } else if (!before.empty()) {
            EXPECT_EQ(read_file("data.xlsx"), before);
        }
        fs::permissions(".", fs::perms(0755));
    }
}

// What copies that stopped in the middle of a save left behind goes when their lock is taken over:
// meibo's own temporary files, long unchanged; files of the user's, whatever they look like, stay.
TEST(LockHolder, OnlyMeibosTemporaryFilesLeftByStoppedCopiesAreRemoved)
{
    InTempDir dir;
    test_support::ensure_data_file();
    Holder gone;
    gone.host = "other";
    write_file(lock_file, gone.text());
    set_modified(lock_file, std::time(nullptr) - 600);
    const std::vector<std::string> left = {".data.xlsx.meibo-tmp-00000000000000ab",
                                           ".data.xlsx.meibo-lock.meibo-tmp-0123456789abcdef"};
    const std::vector<std::string> kept = {".data.xlsx.backup", ".data.xlsx.2025Q4", ".data.xlsx.Ab3dE9",
                                           "data.xlsx.meibo-tmp-0123456789abcdef", ".other.xlsx.meibo-tmp-0123456789abcdef",
                                           ".data.xlsx.meibo-tmp-0123456789ABCDEF"};
    for (const auto& name : left) {
        write_file(name, "left");
        set_modified(name, std::time(nullptr) - 600);
    }
    for (const auto& name : kept) {
        write_file(name, "keep");
        set_modified(name, std::time(nullptr) - 600);
    }
    fs::create_directory(".data.xlsx.meibo-tmp-1111111111111111");
    fs::create_symlink("data.xlsx", ".data.xlsx.meibo-tmp-2222222222222222");

    test_support::register_record({});
    for (const auto& name : left)
        EXPECT_FALSE(fs::exists(name)) << name;
    for (const auto& name : kept)
        EXPECT_EQ(read_file(name), "keep") << name;
    EXPECT_TRUE(fs::is_directory(".data.xlsx.meibo-tmp-1111111111111111"));
    EXPECT_TRUE(fs::is_symlink(".data.xlsx.meibo-tmp-2222222222222222"));
    EXPECT_TRUE(fs::exists("data.xlsx"));
}
