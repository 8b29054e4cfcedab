// The data file on Windows: folder names outside the ANSI code page, read-only files, files that
// a spreadsheet program holds open, the lock file's holders, and saves killed halfway. The other
// programs are copies of this test program, each running one of the roles below.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "lease/data_file_lock.h"
#include "lease/lock_file.h"
#include "os/system_windows.h"
#include "save/file_replace.h"
#include "save/office_lock.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "xlsx/native_path.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

const store::record someone = {"2026/12/16", "", "山田太郎", "東京都", "千代田区", "男性", "03-1234-5678"};

// Waits for `condition`, at most `limit`.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Another process: this program again, in `folder`, running only the role `role` (one of the
// WindowsCopy tests, which run only when asked for), with `argument` in MEIBO_ROLE_ARGUMENT.
class Copy {
public:
    Copy(const std::string& role, const fs::path& folder, const std::string& argument = {})
    {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=WindowsCopy.DISABLED_" +
                               xlsx::native_path(role).wstring();
        ::SetEnvironmentVariableW(L"MEIBO_ROLE_ARGUMENT", xlsx::native_path(argument).wstring().c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.wstring().c_str(),
                              &startup, &process_))
            throw std::runtime_error("CreateProcessW failed: " + std::to_string(::GetLastError()));
        ::CloseHandle(process_.hThread);
    }
    ~Copy()
    {
        kill();
        ::CloseHandle(process_.hProcess);
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    DWORD id() const { return process_.dwProcessId; }
    // Ends it at once, wherever it is, as a crash or a power cut would.
    void kill()
    {
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.hProcess, 9);
            ::WaitForSingleObject(process_.hProcess, INFINITE);
        }
    }
    // Its exit code once it has ended by itself.
    DWORD wait()
    {
        ::WaitForSingleObject(process_.hProcess, 120000);
        DWORD code = 1;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION process_{};
};

// Waits for the copy to say it got there by the file `path`, and removes it (which Wine refuses
// while the copy has not quite closed it yet).
bool removed_once_there(const fs::path& path)
{
    return wait_until([&] {
        std::error_code ec;
        return fs::remove(path, ec);
    });
}

std::string role_argument()
{
    const char* value = std::getenv("MEIBO_ROLE_ARGUMENT");
    return value ? value : "";
}

// Two contents a save alternates between, large enough that writing one takes a while.
std::string content(char which)
{
    std::string bytes(4 << 20, which);
    for (std::size_t i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<char>('0' + i / 4096 % 10);
    return bytes;
}

// Sets the last write of the file at `path` to `seconds` before now.
void age(const fs::path& path, int seconds)
{
    HANDLE file = ::CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= static_cast<ULONGLONG>(seconds) * 10000000ULL;
    const FILETIME then{time.LowPart, time.HighPart};
    ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &then));
    ::CloseHandle(file);
}

store::FileSystem& system()
{
    return store::system_file_system();
}

bool takes_lock(std::chrono::milliseconds patience = std::chrono::milliseconds(300))
{
    try {
        store::DataFileLock lock(system(), test_support::locate_data_file(system()), {}, patience);
        return true;
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::busy) << e.what();
        return false;
    }
}

}  // namespace

// The roles copies of this program play.
TEST(WindowsCopy, DISABLED_HoldLock)
{
    store::DataFileLock lock(system(), test_support::locate_data_file(system()), {}, std::chrono::seconds(10));
    write_file("lock-held", "");
    ::Sleep(120000);
}

TEST(WindowsCopy, DISABLED_Sleep)
{
    write_file("sleeping", "");
    ::Sleep(120000);
}

// A virus scanner or sync client reading the lock file: open without letting it be deleted, for
// the milliseconds in MEIBO_ROLE_ARGUMENT.
TEST(WindowsCopy, DISABLED_HoldLockFileOpen)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(wait_until([&] {
        file = ::CreateFileW(L".data.xlsx.meibo-lock", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        return file != INVALID_HANDLE_VALUE;
    }));
    write_file("lock-file-open", "");
    ::Sleep(static_cast<DWORD>(std::atoi(role_argument().c_str())));
    ::CloseHandle(file);
}

// Another program with the data file open for reading and writing, letting others do what the
// FILE_SHARE_ flags in MEIBO_ROLE_ARGUMENT say.
TEST(WindowsCopy, DISABLED_HoldOpen)
{
    const DWORD sharing = static_cast<DWORD>(std::atoi(role_argument().c_str()));
    HANDLE file = ::CreateFileW(L"data.xlsx", GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    write_file("file-open", "");
    ::Sleep(120000);
}

TEST(WindowsCopy, DISABLED_Register)
{
    const int count = std::atoi(role_argument().c_str());
    for (int i = 0; i < count; ++i) {
        store::record r = someone;
        r[2] = "copy " + std::to_string(::GetCurrentProcessId()) + " record " + std::to_string(i);
        test_support::register_record(r);
    }
}

TEST(WindowsCopy, DISABLED_SaveForever)
{
    const std::string a = content('a'), b = content('b');
    for (int i = 0;; ++i) {
        store::replace_file(system(), "data.xlsx", i % 2 ? a : b);
        if (i == 0)
            write_file("saving", "");
    }
}

// 登録, 検索, 変更 and 一覧 of one record with `folder` the working directory; where the store
// locates the data file there.
store::DataFileLocation every_action_in(const fs::path& folder)
{
    struct WorkingDirectory {
        fs::path previous = fs::current_path();
        ~WorkingDirectory() { fs::current_path(previous); }
    } working_directory;
    fs::current_path(folder);
    test_support::ensure_data_file();
    const int id = test_support::register_record(someone);
    const auto found = test_support::find_record(std::to_string(id));
    EXPECT_TRUE(found);
    if (found) {
        EXPECT_EQ((*found)[2], std::optional<std::string>("山田太郎"));
    }
    store::record changed = someone;
    changed[4] = "新宿区";
    EXPECT_TRUE(test_support::update_record(std::to_string(id), changed));
    EXPECT_NE(test_support::list_all().find("新宿区"), std::string::npos);
    return test_support::locate_data_file();
}

// A folder named in Japanese, which the ANSI code page of most Windows systems cannot name: every
// action works there, and the lock file and temporary files are made there, not beside a garbled name.
TEST(WindowsFiles, AFolderNamedInJapaneseWorks)
{
    test_support::TempDir dir;
    const fs::path folder = dir.path() / xlsx::native_path("名簿 2026年");
    fs::create_directory(folder);
    const store::DataFileLocation location = every_action_in(folder);
    EXPECT_EQ(location.directory, xlsx::utf8_path(folder));
    EXPECT_EQ(location.file_name, "data.xlsx");
    EXPECT_EQ(test_support::directory_listing(folder), std::vector<std::string>{"data.xlsx"});
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{xlsx::utf8_path(folder.filename())});
}

// Windows' errors mean to the store what the POSIX errors of the same meaning do.
TEST(WindowsFiles, SystemErrorsMeanWhatTheirPosixCounterpartsMean)
{
    using store::FsError;
    const std::pair<DWORD, FsError> cases[] = {
        {ERROR_DISK_FULL, FsError::no_space},         // ENOSPC
        {ERROR_HANDLE_DISK_FULL, FsError::no_space},  // ENOSPC
        {1295, FsError::no_space},                    // ERROR_DISK_QUOTA_EXCEEDED, EDQUOT
        {ERROR_ACCESS_DENIED, FsError::access_denied},  // EACCES
        {ERROR_WRITE_PROTECT, FsError::read_only},      // EROFS
        {ERROR_SHARING_VIOLATION, FsError::in_use},
        {ERROR_LOCK_VIOLATION, FsError::in_use},
        {ERROR_FILE_NOT_FOUND, FsError::not_found},       // ENOENT
        {ERROR_PATH_NOT_FOUND, FsError::folder_missing},  // ENOENT, of the folder
        {ERROR_FILE_EXISTS, FsError::exists},             // EEXIST
        {ERROR_CRC, FsError::failed},                     // EIO
    };
    for (const auto& [error, kind] : cases)
        EXPECT_EQ(store::windows::error_kind(error), kind) << error;
}

// Windows itself would refuse only some writes to a read-only file (Wine, and an administrator,
// replace it): meibo refuses them all, leaving the file as it was.
TEST(WindowsFiles, AReadOnlyFileIsNotReplaced)
{
    test_support::InTempDir dir;
    test_support::ensure_data_file();
    const std::string before = read_file("data.xlsx");
    ASSERT_TRUE(::SetFileAttributesW(L"data.xlsx", FILE_ATTRIBUTE_READONLY));
    try {
        test_support::register_record(someone);
        ADD_FAILURE() << "saved";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::write);
        EXPECT_EQ(e.cause(), store::Cause::write_forbidden);
    }
    ::SetFileAttributesW(L"data.xlsx", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(read_file("data.xlsx"), before);
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
}

// Runs `action`, which is to fail at `step` with `cause`.
void expect_store_error(const std::function<void()>& action, store::Step step, store::Cause cause)
{
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), step);
        EXPECT_EQ(e.cause(), cause) << e.what();
    }
}

// Programs hold the file open in different ways: Excel lets others only read it, Python's open()
// lets them read and write but not delete it (which replacing it needs), some let others do
// nothing, some everything (which still keeps Windows from replacing the file, though nothing
// tells beforehand). Each gets the question or the message that names what holds the file, and
// the file is left as it was.
TEST(WindowsFiles, EachWayOfHoldingTheFileOpenGetsItsOwnAnswer)
{
    enum class Outcome { asked_then_refused, refused, unreadable };
    struct Case {
        const char* holder;
        DWORD sharing;
        Outcome outcome;
    };
    const Case cases[] = {
        {"others may read (a spreadsheet program)", FILE_SHARE_READ, Outcome::asked_then_refused},
        {"others may read and write (Python)", FILE_SHARE_READ | FILE_SHARE_WRITE, Outcome::asked_then_refused},
        {"others may do anything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, Outcome::refused},
        {"others may do nothing", 0, Outcome::unreadable},
    };
    const auto save = [](const std::string&) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        test_support::InTempDir dir;
        test_support::ensure_data_file();
        const std::string before = read_file("data.xlsx");
        {
            Copy holder("HoldOpen", dir.path(), std::to_string(c.sharing));
            ASSERT_TRUE(removed_once_there(dir.path() / "file-open"));
            const auto holder_seen = store::office_lock_holder(system(), xlsx::utf8_path(dir.path()), "data.xlsx");
            switch (c.outcome) {
            case Outcome::asked_then_refused: {
                EXPECT_EQ(holder_seen, std::optional<std::string>(""));
                EXPECT_NO_THROW(test_support::list_all());
                int asked = 0;
                const auto dont_save = [&](const std::string& name) {
                    EXPECT_EQ(name, "");
                    ++asked;
                    return false;
                };
                EXPECT_EQ(test_support::register_record(someone, dont_save), std::nullopt);
                EXPECT_EQ(asked, 1);
                expect_store_error([&] { test_support::register_record(someone, save); }, store::Step::write,
                                   store::Cause::open_in_another_program);
                break;
            }
            case Outcome::unreadable:
                expect_store_error([] { test_support::find_record("101"); }, store::Step::read, store::Cause::held_open_unreadable);
                expect_store_error([&] { test_support::register_record(someone, save); }, store::Step::read,
                                   store::Cause::held_open_unreadable);
                break;
            case Outcome::refused:
                EXPECT_EQ(holder_seen, std::nullopt);
                expect_store_error(
                    [] { test_support::register_record(someone, [](const std::string&) -> bool { throw std::logic_error("asked"); }); },
                    store::Step::write, store::Cause::open_in_another_program);
                break;
            }
        }
        EXPECT_EQ(read_file("data.xlsx"), before);
        EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
    }
}

// Folders whose paths, with meibo's own files beside the data file (its lock, the new file a save
// writes), pass Windows' old limit of 260 characters: every action works there, through paths in
// the extended-length form.
TEST(WindowsFiles, FoldersPastTheOldPathLimitWork)
{
    for (const std::size_t length : {240, 300}) {
        SCOPED_TRACE(length);
        test_support::TempDir dir;
        fs::path folder = dir.path();
        while (folder.native().size() + 42 < length)
            folder /= std::wstring(40, L'名');
        folder /= std::wstring(length - folder.native().size() - 1, L'名');
        ASSERT_EQ(folder.native().size(), length);
        fs::create_directories(folder);
        every_action_in(folder);
        // Listed by the system itself: the C++ library's listing of so long a path lists another folder.
        std::vector<std::string> names;
        ASSERT_TRUE(system().list(xlsx::utf8_path(folder), names));
        EXPECT_EQ(names, std::vector<std::string>{"data.xlsx"});
    }
}

// A running copy's lock is waited for however long it holds it; once that copy has ended, killed
// or not, its lock is taken over as soon as it has stayed unchanged for a renewal interval.
TEST(WindowsLock, ARunningHolderIsWaitedForAndAnEndedOneTakenOver)
{
    test_support::InTempDir dir;
    test_support::ensure_data_file();
    Copy holder("HoldLock", dir.path());
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir.path() / "lock-held"); }));
    EXPECT_FALSE(takes_lock());
    EXPECT_FALSE(takes_lock());
    holder.kill();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(takes_lock(std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, store::DataFileLock::renewal_interval + std::chrono::seconds(3));
    EXPECT_FALSE(fs::exists(dir.path() / ".data.xlsx.meibo-lock"));
}

// The PC's journal is named by its host name and the machine's GUID, which stays the same from one
// boot to the next (the lock's holder names the boot as well).
TEST(WindowsLock, TheMachineIsNamedByItsGuidAcrossBoots)
{
    const std::string machine = system().machine_identity();
    ASSERT_FALSE(machine.empty());
    EXPECT_EQ(system().holder_here().boot.rfind("windows:" + machine + ":", 0), 0u) << system().holder_here().boot;
}

// Lock files as other holders leave them: one of a process on this machine that has ended is
// taken over once unchanged for a renewal interval, any other waited for (here, a little longer)
// unless the file server dates it long past its lease.
TEST(WindowsLock, LockFilesOfOtherHoldersAreJudgedByHolderAndAge)
{
    test_support::TempDir sleeper_dir;
    Copy sleeper("Sleep", sleeper_dir.path());
    ASSERT_TRUE(wait_until([&] { return fs::exists(sleeper_dir.path() / "sleeping"); }));
    const store::LockHolder here = system().holder_here();
    const std::string sleeper_start = [&] {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, sleeper.id());
        FILETIME created{}, exited{}, kernel{}, user{};
        ::GetProcessTimes(process, &created, &exited, &kernel, &user);
        ::CloseHandle(process);
        return std::to_string(static_cast<unsigned long long>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
    }();
    auto lock = [&](auto change) {
        store::LockFileContent content;
        content.holder = here;
        content.token = "00000000000000aa";
        content.lease = store::DataFileLock::lease;
        change(content.holder);
        return store::lock_file_content(content);
    };
    struct Case {
        const char* what;
        std::string content;
        int age_seconds;
        bool taken;
        // How long a change waits: past a renewal interval, or for a moment where the lock names
        // nobody (then it is being made, and taken only once it stays so for a few seconds).
        std::chrono::milliseconds patience = store::DataFileLock::renewal_interval + std::chrono::seconds(3);
    };
    const Case cases[] = {
        {"a running copy", lock([&](store::LockHolder& h) { h.pid = static_cast<long>(sleeper.id()), h.start = sleeper_start; }),
         0, false},
        {"this process's number, given to a later process", lock([](store::LockHolder& h) { h.start = "1"; }), 0, true},
        {"a process that has ended", lock([](store::LockHolder& h) { h.pid = 999999, h.start = "1"; }), 0, true},
        {"another PC of the same name", lock([](store::LockHolder& h) { h.pid = 999999, h.boot = "windows:{other}"; }), 0,
         false},
        {"another machine, just now", lock([](store::LockHolder& h) { h.host = "elsewhere"; }), 0, false},
        {"another machine, ten minutes ago", lock([](store::LockHolder& h) { h.host = "elsewhere"; }), 600, true},
        {"a Linux machine, ten minutes ago",
         lock([](store::LockHolder& h) { h = {"linux-pc", 42, "3f1c", "pid:[4026531836]", "9"}; }), 600, true},
        {"unreadable, just now", "\x01\x02", 0, false, std::chrono::milliseconds(300)},
        {"empty", "", 0, false, std::chrono::milliseconds(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::InTempDir dir;
        test_support::ensure_data_file();
        write_file(".data.xlsx.meibo-lock", c.content);
        if (c.age_seconds)
            age(dir.path() / ".data.xlsx.meibo-lock", c.age_seconds);
        EXPECT_EQ(takes_lock(c.patience), c.taken);
        EXPECT_EQ(fs::exists(dir.path() / ".data.xlsx.meibo-lock"), !c.taken);
        if (!c.taken) {
            EXPECT_EQ(read_file(".data.xlsx.meibo-lock"), c.content);
        }
    }
}

// A program that holds the lock file open without letting it be deleted (a virus scanner, a sync
// client) when it is let go of: tried again for a while, never taken for let go; and when it stays
// open longer, the next change of this copy takes its own lock back once it can.
TEST(WindowsLock, ALockFileHeldOpenByAnotherProgramIsLetGoOfOnceItCanBe)
{
    test_support::InTempDir dir;
    test_support::ensure_data_file();
    for (const int held_ms : {1500, 6000}) {
        SCOPED_TRACE(held_ms);
        std::chrono::steady_clock::time_point released;
        {
            store::DataFileLock lock(system(), test_support::locate_data_file(system()));
            Copy scanner("HoldLockFileOpen", dir.path(), std::to_string(held_ms));
            ASSERT_TRUE(removed_once_there(dir.path() / "lock-file-open"));
            released = std::chrono::steady_clock::now();
        }
        const auto release_took = std::chrono::steady_clock::now() - released;
        EXPECT_LT(release_took, std::chrono::seconds(5));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_GT(test_support::register_record(someone), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, store::DataFileLock::renewal_interval + std::chrono::seconds(5));
        EXPECT_FALSE(fs::exists(dir.path() / ".data.xlsx.meibo-lock"));
    }
}

// Something that is no file at the lock file's name is named to the user, not removed.
TEST(WindowsLock, AFolderAtTheLockFilesNameIsNamed)
{
    test_support::InTempDir dir;
    test_support::ensure_data_file();
    fs::create_directory(".data.xlsx.meibo-lock");
    const std::string before = read_file("data.xlsx");
    try {
        test_support::register_record(someone);
        ADD_FAILURE() << "saved";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::write);
        // Named as the lock file, whatever the system said of it.
        EXPECT_TRUE(e.path().ends_with(".data.xlsx.meibo-lock")) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(".data.xlsx.meibo-lock"));
    EXPECT_EQ(read_file("data.xlsx"), before);
}

// Two copies registering at the same time: every record is kept, each under its own ID.
TEST(WindowsCopies, RegisteringAtOnceLosesNothing)
{
    test_support::InTempDir dir;
    test_support::ensure_data_file();
    constexpr int each = 60;
    {
        Copy first("Register", dir.path(), std::to_string(each));
        Copy second("Register", dir.path(), std::to_string(each));
        EXPECT_EQ(first.wait(), 0u);
        EXPECT_EQ(second.wait(), 0u);
    }
    const std::string listed = test_support::list_all();
    std::set<std::string> names;
    std::size_t records = 0;
    for (std::size_t at = 0; (at = listed.find("copy ", at)) != std::string::npos; ++at) {
        ++records;
        names.insert(listed.substr(at, listed.find_first_of("\t\n", at) - at));
    }
    EXPECT_EQ(records, 2u * each) << listed;
    EXPECT_EQ(names.size(), 2u * each);
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
}

// A save killed at any moment leaves the old content or the new one, never a mixture or nothing;
// what the killed copy left half-written is cleared away once it is old.
TEST(WindowsCopies, ASaveKilledHalfwayLeavesTheOldOrTheNewContent)
{
    test_support::InTempDir dir;
    const std::string a = content('a'), b = content('b');
    write_file("data.xlsx", b);
    std::mt19937 random(20261216);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Copy saver("SaveForever", dir.path());
        ASSERT_TRUE(wait_until([&] { return fs::exists(dir.path() / "saving"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
        saver.kill();
        fs::remove(dir.path() / "saving");
        const std::string now = read_file("data.xlsx");
        EXPECT_TRUE(now == a || now == b) << "size " << now.size();
    }
    // What the killed copy left is meibo's own, by name, for a later takeover to remove.
    for (const std::string& name : test_support::directory_listing(dir.path())) {
        if (name != "data.xlsx") {
            EXPECT_TRUE(store::is_temporary_name(name, ".data.xlsx")) << name;
        }
    }
}
