// One register shared by several running copies: in one folder, through symbolic links in several
// folders, and from two machines (two FUSE mounts of one folder, whose advisory locks do not reach
// each other), and changed by other programs between an action's load and its save.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/stat.h>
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

namespace fs = std::filesystem;
using test_support::exit_status;
using test_support::InTempDir;
using test_support::read_file;
using test_support::spawn_in;
using test_support::TempDir;
using test_support::write_file;

constexpr std::chrono::milliseconds short_wait{50};
using test_support::Call;

store::FileSystem& system()
{
    return store::system_file_system();
}

std::string host_name()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The data rows' IDs and names, as the store lists them.
struct Rows {
    std::vector<std::string> ids;
    std::vector<std::string> names;
};

Rows rows_of(const std::string& listing)
{
    Rows rows;
    std::istringstream lines(listing);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, '\t'))
            cells.push_back(cell);
        cells.resize(7);
        rows.ids.push_back(cells[1]);
        rows.names.push_back(cells[2]);
    }
    return rows;
}

Rows rows_in_file()
{
    return rows_of(test_support::list_all(test_support::load_for_change().workbook));
}

// Registers `count` records named `name`; returns how many were reported as stored. Told that
// the other copy kept the file too long, it tries again, as the user would.
int register_many(int count, const std::string& name, store::FileSystem& fs = system())
{
    int stored = 0;
    for (int i = 0, busy = 0; i < count; ++i) {
        try {
            test_support::register_record(fs, {"", "", name, "", "", "", ""}, {});
            ++stored;
        } catch (const store::StoreError& e) {
            std::cerr << name << ": " << e.what() << "\n";
            if (e.step() == store::Step::busy && ++busy <= 10)
                --i;
        }
    }
    return stored;
}

// Folders "a" and "b" whose data.xlsx are symbolic links to "shared/data.xlsx".
struct LinkedFolders {
    InTempDir dir;
    LinkedFolders()
    {
        fs::create_directories("shared");
        fs::create_directories("a");
        fs::create_directories("b");
        fs::current_path("shared");
        test_support::ensure_data_file();
        fs::current_path(dir.path());
        fs::create_symlink("../shared/data.xlsx", "a/data.xlsx");
        fs::create_symlink("../shared/data.xlsx", "b/data.xlsx");
    }
};

}  // namespace

TEST(SharedFolder, TheLockIsAFileBesideTheLinkedFileNamingItsHolder)
{
    LinkedFolders folders;
    const fs::path lock_file = folders.dir.path() / "shared" / store::lock_file_name("data.xlsx");
    fs::current_path("a");
    {
        store::DataFileLock lock(system(), test_support::locate_data_file(system()));
        EXPECT_EQ(lock.location().directory, (folders.dir.path() / "shared").string());
        const std::string content = read_file(lock_file);
        std::istringstream lines(content);
        std::string tag, host;
        long pid = 0;
        long long time = 0;
        lines >> tag >> host >> pid >> time;
        EXPECT_EQ(tag, "meibo");
        EXPECT_EQ(host, host_name());
        EXPECT_EQ(pid, ::getpid());
        EXPECT_LE(std::abs(std::time(nullptr) - time), 5);
        EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});

        // The other folder reaches the same file, so the same lock.
        fs::current_path(folders.dir.path() / "b");
        try {
            store::DataFileLock other(system(), test_support::locate_data_file(system()), {}, short_wait);
            ADD_FAILURE() << "the lock was taken twice";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.step(), store::Step::busy);
            // Named with its holder.
            EXPECT_NE(std::string(e.what()).find(lock_file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(host_name()), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file)));
}

TEST(SharedFolder, CopiesStartedInLinkedFoldersAreOneRegister)
{
    LinkedFolders folders;
    pid_t a = spawn_in("a", [] { return register_many(50, "a") == 50 ? 0 : 1; });
    pid_t b = spawn_in("b", [] { return register_many(50, "b") == 50 ? 0 : 1; });
    EXPECT_EQ(exit_status(a), 0);
    EXPECT_EQ(exit_status(b), 0);
    fs::current_path("shared");
    const Rows rows = rows_in_file();
    EXPECT_EQ(rows.ids.size(), 100u);
    EXPECT_EQ(std::set<std::string>(rows.ids.begin(), rows.ids.end()).size(), 100u);
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});
}

// Another machine saves between this copy's load and its save: its change is kept and this
// copy's change made again on top of it. Without the check (reading the file afresh before it is
// replaced), the other machine's record is lost.
TEST(SharedFolder, AChangeSavedElsewhereBeforeTheSaveIsKeptAndOursRedone)
{
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "with the check" : "without the check");
        InTempDir dir;
        test_support::ensure_data_file();
        test_support::register_record({"", "", "original", "", "", "", ""});
        const std::string original_id = rows_in_file().ids.at(0);
        std::string elsewhere;
        {
            store::LoadedFile other = test_support::load_for_change();
            store::append(other.workbook, {"", "555", "elsewhere", "", "", "", ""});
            elsewhere = other.workbook.to_bytes();
        }
        bool saved_elsewhere = false;
        // The other machine saves while this copy flushes its new file, before it moves it in place.
        auto racing = [&](Call call, const std::string&) -> std::optional<store::FsResult> {
            if (call == Call::sync && !saved_elsewhere) {
                saved_elsewhere = true;
                write_file("data.xlsx", elsewhere);
            }
            return std::nullopt;
        };
        test_support::FaultyFileSystem with_check(racing);
        test_support::UncheckedFileSystem without_check(racing);
        store::FileSystem& machine = checked ? static_cast<store::FileSystem&>(with_check) : without_check;
        for (const char* action : {"register", "update"}) {
            SCOPED_TRACE(action);
            saved_elsewhere = false;
            if (std::string(action) == "register")
                test_support::register_record(machine, {"", "", "ours", "", "", "", ""}, {});
            else
                EXPECT_EQ(test_support::update_record(machine, original_id, {"", "", "updated", "", "", "", ""}, std::nullopt, {}, {}),
                          store::UpdateResult::updated);
            const Rows rows = rows_in_file();
            const bool kept = std::find(rows.names.begin(), rows.names.end(), "elsewhere") != rows.names.end();
            EXPECT_EQ(kept, checked);
            EXPECT_NE(std::find(rows.names.begin(), rows.names.end(),
                                std::string(action) == "register" ? "ours" : "updated"),
                      rows.names.end());
        }
    }
}

TEST(SharedFolder, AFileChangedElsewhereAtEverySaveEndsWithoutWriting)
{
    InTempDir dir;
    test_support::ensure_data_file();
    int changes = 0;
    test_support::FaultyFileSystem racing([&](Call call, const std::string&) -> std::optional<store::FsResult> {
        if (call == Call::sync)
            write_file("data.xlsx",
                       xlsx::new_workbook({{1, xlsx::CellWrite::Kind::text, "change " + std::to_string(++changes)}}));
        return std::nullopt;
    });
    try {
        test_support::register_record(racing, {}, {});
        ADD_FAILURE() << "saved over a file that kept changing";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::busy);
        EXPECT_EQ(e.cause(), store::Cause::changed_elsewhere);
    }
    EXPECT_GT(changes, 1);
    EXPECT_EQ(test_support::list_all(test_support::load()), "change " + std::to_string(changes) + "\n");
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});
}

TEST(SharedFolder, ALockFileThatCannotBeMadeIsNamedOrDoneWithout)
{
    struct Case {
        const char* what;
        store::FsError error;
        bool registered;
    };
    const std::vector<Case> cases = {
        {"folder not writable", store::FsError::access_denied, false},
        {"read-only medium", store::FsError::read_only, false},
        {"full disk", store::FsError::no_space, false},
        {"folder gone", store::FsError::folder_missing, false},
        {"such files not offered", store::FsError::unsupported, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        test_support::ensure_data_file();
        const std::string before = read_file("data.xlsx");
        test_support::FaultyFileSystem no_lock_file([&](Call call, const std::string& path) -> std::optional<store::FsResult> {
            if (call == Call::create && test_support::is_lock_file(path))
                return test_support::fails_with(c.error);
            return std::nullopt;
        });
        try {
            test_support::register_record(no_lock_file, {}, {});
            EXPECT_TRUE(c.registered);
            EXPECT_EQ(rows_in_file().ids.size(), 1u);
        } catch (const store::StoreError& e) {
            EXPECT_FALSE(c.registered) << e.what();
            EXPECT_EQ(e.step(), store::Step::write);
            const std::string folder = dir.path().string();
            const store::Cause cause = c.error == store::FsError::access_denied ? store::Cause::folder_not_writable
                                       : c.error == store::FsError::read_only   ? store::Cause::write_forbidden
                                       : c.error == store::FsError::no_space    ? store::Cause::disk_full
                                                                                : store::Cause::folder_missing;
            const bool names_folder = cause == store::Cause::folder_not_writable || cause == store::Cause::folder_missing;
            EXPECT_EQ(e.cause(), cause);
            EXPECT_EQ(e.path(), names_folder ? folder : std::string());
            EXPECT_EQ(read_file("data.xlsx"), before);
        }
    }
}

namespace {

// Two mounts of one folder, as two machines see a folder on a file server: each mount has its
// own advisory locks, which the other does not see.
class TwoMachines : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = test_support::fuse_missing(tools_);
        if (!missing.empty())
            GTEST_SKIP() << "two mounts of one folder cannot be made: " << missing;
        fs::create_directories(root_.path() / "server");
        first_ = std::make_unique<test_support::FuseMount>(command(first_path()), first_path());
        second_ = std::make_unique<test_support::FuseMount>(command(second_path()), second_path());
        ASSERT_TRUE(first_->mounted() && second_->mounted()) << "bindfs could not mount " << server().string();
        fs::current_path(first_path());
        test_support::ensure_data_file();
    }

    void TearDown() override { fs::current_path(previous_); }

    fs::path server() const { return root_.path() / "server"; }
    fs::path first_path() const { return root_.path() / "first"; }
    fs::path second_path() const { return root_.path() / "second"; }
    virtual std::string command(const fs::path& mount_point) const
    {
        return "bindfs " + mount_options_ + "'" + server().string() + "' '" + mount_point.string() + "'";
    }

    // Each machine registers `count` records at the same time; returns the records in the file.
    // `unguarded`: neither takes the lock nor reads the file afresh before replacing it.
    Rows register_on_both(int count, bool unguarded = false)
    {
        auto body = [count, unguarded](const char* name) {
            return [=] {
                test_support::UncheckedFileSystem unchecked({}, true);
                return register_many(count, name, unguarded ? static_cast<store::FileSystem&>(unchecked) : system()) == count
                           ? 0
                           : 1;
            };
        };
        pid_t first = spawn_in(first_path(), body("first"));
        pid_t second = spawn_in(second_path(), body("second"));
        EXPECT_EQ(exit_status(first), 0);
        EXPECT_EQ(exit_status(second), 0);
        fs::current_path(server());
        return rows_in_file();
    }

    // Without the caches of names and attributes, which the filesystem keeps by default.
    std::string mount_options_ = "-o attr_timeout=0,entry_timeout=0,negative_timeout=0 ";
    std::vector<std::string> tools_ = {"bindfs"};
    // Declared first so that they are removed last, after the mounts are gone.
    fs::path previous_ = fs::current_path();
    TempDir root_;
    std::unique_ptr<test_support::FuseMount> first_;
    std::unique_ptr<test_support::FuseMount> second_;
};

}  // namespace

TEST_F(TwoMachines, RegisteringAtOnceLosesNothing)
{
    const Rows rows = register_on_both(100);
    std::cout << "[ figures  ] two machines, with the lock file and the check: " << rows.ids.size()
              << " of 200 records kept\n";
    EXPECT_EQ(rows.ids.size(), 200u);
    EXPECT_EQ(std::set<std::string>(rows.ids.begin(), rows.ids.end()).size(), rows.ids.size());
    EXPECT_EQ(test_support::directory_listing(server()), std::vector<std::string>{"data.xlsx"});
}

// Shows that the test above can fail: the machines' own locks do not keep them apart.
TEST_F(TwoMachines, WithoutTheLockFileAndTheCheckRecordsAreLost)
{
    const Rows rows = register_on_both(100, true);
    std::cout << "[ figures  ] two machines, without the lock file and the check: " << rows.ids.size()
              << " of 200 records kept\n";
    EXPECT_LT(rows.ids.size(), 200u);
}

// Eight machines (host names of their own where the test may give them), four on each mount,
// registering back to back: every record is kept and no registration is refused, however long
// one waits for the others.
TEST_F(TwoMachines, EightMachinesBackToBackKeepEveryRecordWithoutARefusal)
{
    constexpr int each = 100;
    std::vector<pid_t> machines;
    for (int i = 0; i < 8; ++i) {
        machines.push_back(spawn_in(i % 2 ? second_path() : first_path(), [i] {
            if (::geteuid() == 0) {
                const std::string name = "machine-" + std::to_string(i);
                if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.c_str(), name.size()) != 0)
                    return 3;
            }
            for (int r = 0; r < each; ++r) {
                try {
                    test_support::register_record({"", "", "machine " + std::to_string(i), "", "", "", ""});
                } catch (const store::StoreError& e) {
                    std::cerr << e.what() << "\n";
                    return 1;
                }
            }
            return 0;
        }));
    }
    for (pid_t machine : machines)
        EXPECT_EQ(exit_status(machine), 0);
    fs::current_path(server());
    const Rows rows = rows_in_file();
    std::cout << "[ figures  ] eight machines back to back: " << rows.ids.size() << " of 800 records kept\n";
    EXPECT_EQ(rows.ids.size(), 8u * each);
    EXPECT_EQ(std::set<std::string>(rows.ids.begin(), rows.ids.end()).size(), rows.ids.size());
    EXPECT_EQ(test_support::directory_listing(server()), std::vector<std::string>{"data.xlsx"});
}

TEST_F(TwoMachines, AnUpdateRacingARegisterKeepsBoth)
{
    const int id = test_support::register_record({"", "", "before", "", "", "", ""});
    constexpr int updates = 40;
    pid_t registering = spawn_in(first_path(), [] { return register_many(60, "new") == 60 ? 0 : 1; });
    pid_t updating = spawn_in(second_path(), [id] {
        for (int i = 0; i < updates; ++i) {
            if (!test_support::update_record(std::to_string(id), {"", "", "update " + std::to_string(i), "", "", "", ""}))
                return 1;
        }
        return 0;
    });
    EXPECT_EQ(exit_status(registering), 0);
    EXPECT_EQ(exit_status(updating), 0);
    fs::current_path(server());
    const Rows rows = rows_in_file();
    ASSERT_EQ(rows.ids.size(), 61u);
    EXPECT_EQ(rows.ids[0], std::to_string(id));
    EXPECT_EQ(rows.names[0], "update " + std::to_string(updates - 1));
    EXPECT_EQ(std::count(rows.names.begin(), rows.names.end(), "new"), 60);
}

namespace {

// Two mounts with the caches FUSE filesystems keep by default (names and attributes for a second),
// as desktop share mounts and sshfs keep them: one mount does not see at once what the other did.
class CachingMachines : public TwoMachines {
protected:
    CachingMachines() { mount_options_.clear(); }

    // Searches on the second mount, then registers on the first, then at once searches and
    // registers on the second again, `rounds` times; returns how many of those actions failed.
    int alternate(int rounds)
    {
        int failed = 0;
        for (int i = 0; i < rounds; ++i) {
            for (const fs::path& mount : {second_path(), first_path(), second_path()}) {
                fs::current_path(mount);
                try {
                    test_support::find_record("100");
                    test_support::register_record({"", "", mount == first_path() ? "first" : "second", "", "", "", ""});
                } catch (const store::StoreError& e) {
                    std::cerr << e.what() << "\n";
                    ++failed;
                }
            }
        }
        return failed;
    }
};

}  // namespace

TEST_F(CachingMachines, RegisteringAtOnceLosesNothing)
{
    const Rows rows = register_on_both(100);
    std::cout << "[ figures  ] two caching mounts, reading afresh: " << rows.ids.size() << " of 200 records kept\n";
    EXPECT_EQ(rows.ids.size(), 200u);
    EXPECT_EQ(std::set<std::string>(rows.ids.begin(), rows.ids.end()).size(), rows.ids.size());
    EXPECT_EQ(test_support::directory_listing(server()), std::vector<std::string>{"data.xlsx"});
}

// A healthy file just replaced through the other mount is read whole, not to the size this mount
// remembers: no false damage, and nothing of the other's lost.
TEST_F(CachingMachines, AFileJustSavedThroughTheOtherMountIsReadWhole)
{
    const int failed = alternate(20);
    EXPECT_EQ(failed, 0);
    fs::current_path(server());
    EXPECT_EQ(rows_in_file().ids.size(), 60u - static_cast<std::size_t>(failed));
}

namespace {

// Two sshfs mounts of one folder, served over the loopback by an SSH server of the test's own, with
// sshfs's default caches (attributes and folder listings kept for 20 seconds).
class SshMachines : public CachingMachines {
protected:
    SshMachines() { tools_ = {"sshfs", "ssh-keygen", sshd}; }

    void SetUp() override
    {
        const std::string missing = test_support::fuse_missing(tools_);
        if (!missing.empty())
            GTEST_SKIP() << "no folder can be mounted over SSH: " << missing;
        if (::geteuid() != 0)
            GTEST_SKIP() << "the SSH server of the test is only started by the superuser";
        const fs::path keys = ssh_.path();
        const std::string dir = keys.string();
        fs::create_directories("/run/sshd");
        const std::string config = "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " + dir +
                                   "/host\nAuthorizedKeysFile " + dir + "/user.pub\nPermitRootLogin prohibit-password\n"
                                   "PasswordAuthentication no\nStrictModes no\nUsePAM no\nPidFile " + dir +
                                   "/sshd.pid\nSubsystem sftp internal-sftp\n";
        test_support::write_file(keys / "sshd_config", config);
        ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/host' && ssh-keygen -q -t ed25519 -N '' -f '" +
                               dir + "/user' && " + sshd + " -f '" + dir + "/sshd_config'")
                                  .c_str()),
                  0);
        TwoMachines::SetUp();
    }

    ~SshMachines() override
    {
        std::ifstream pid_file(ssh_.path() / "sshd.pid");
        pid_t pid = 0;
        if (pid_file >> pid && pid > 0)
            ::kill(pid, SIGTERM);
    }

    std::string command(const fs::path& mount_point) const override
    {
        const std::string dir = ssh_.path().string();
        return "sshfs -p " + std::to_string(port_) + " -o IdentityFile=" + dir +
               "/user,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes root@127.0.0.1:'" +
               server().string() + "' '" + mount_point.string() + "'";
    }

    static constexpr const char* sshd = "/usr/sbin/sshd";
    test_support::TempDir ssh_;
    int port_ = 20000 + ::getpid() % 20000;
};

}  // namespace

TEST_F(SshMachines, RegisteringAtOnceLosesNothing)
{
    const Rows rows = register_on_both(100);
    std::cout << "[ figures  ] two sshfs mounts, reading afresh: " << rows.ids.size() << " of 200 records kept\n";
    EXPECT_EQ(rows.ids.size(), 200u);
    EXPECT_EQ(std::set<std::string>(rows.ids.begin(), rows.ids.end()).size(), rows.ids.size());
    EXPECT_EQ(alternate(5), 0);
}

// A folder the user may not create files in, with permission bits as the system applies them.
TEST(SharedFolder, AFolderTheUserMayNotWriteInIsNamedAtStartAndAtEverySave)
{
    InTempDir dir;
    const std::string folder = dir.path().string();
    auto as_user_without_rights = [](const std::function<int()>& body) {
        return [body] {
            // Permission bits do not stop the superuser: act as nobody.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 2;
            return body();
        };
    };
    auto fails_with_folder_named = [folder](void (*action)(), store::Step step) {
        return [=] {
            try {
                action();
            } catch (const store::StoreError& e) {
                return e.step() == step && e.cause() == store::Cause::folder_not_writable && e.path() == folder ? 0 : 3;
            }
            return 4;
        };
    };
    fs::permissions(dir.path(), fs::perms(0555));
    EXPECT_EQ(exit_status(spawn_in(dir.path(), as_user_without_rights(fails_with_folder_named(
                                                   [] { test_support::ensure_data_file(); }, store::Step::create)))),
              0);
    EXPECT_TRUE(test_support::directory_listing(dir.path()).empty());

    fs::permissions(dir.path(), fs::perms(0755));
    test_support::ensure_data_file();
    fs::permissions("data.xlsx", fs::perms(0666));
    fs::permissions(dir.path(), fs::perms(0555));
    const std::string before = read_file("data.xlsx");
    EXPECT_EQ(exit_status(spawn_in(dir.path(), as_user_without_rights(fails_with_folder_named(
                                                   [] { test_support::register_record({}); }, store::Step::write)))),
              0);
    EXPECT_EQ(read_file("data.xlsx"), before);
    fs::permissions(dir.path(), fs::perms(0755));
}
