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

#include "store/data_file_lock.h"
#include "store/file_replace.h"
#include "store/lock_holder.h"
#include "store/messages.h"
#include "store/office_lock.h"
#include "store/record_store.h"
#include "store/system_windows.h"
#include "support/temp_dir.h"
#include "xlsx/native_path.h"

namespace {

namespace fs = std::filesystem;
namespace messages = store::messages;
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

std::string this_host()
{
    wchar_t name[256] = {};
    DWORD size = 255;
    ::GetComputerNameExW(ComputerNameDnsHostname, name, &size);
    return xlsx::utf8_path(fs::path(std::wstring(name, size)));
}

bool takes_lock(std::chrono::milliseconds patience = std::chrono::milliseconds(300))
{
    try {
        store::DataFileLock lock(patience);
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
    store::DataFileLock lock(std::chrono::seconds(10));
    write_file("lock-held", "");
    ::Sleep(120000);
}

TEST(WindowsCopy, DISABLED_HoldOpenAsASpreadsheetProgramDoes)
{
    // Excel's way: reading and writing, others only reading.
    HANDLE file = ::CreateFileW(L"data.xlsx", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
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
        store::register_record(r);
    }
}

TEST(WindowsCopy, DISABLED_SaveForever)
{
    const std::string a = content('a'), b = content('b');
    for (int i = 0;; ++i) {
        store::replace_file("data.xlsx", i % 2 ? a : b);
        if (i == 0)
            write_file("saving", "");
    }
}

// A folder named in Japanese, which the ANSI code page of most Windows systems cannot name: every
// action works there, and the lock file and temporary files are made there, not beside a garbled name.
TEST(WindowsFiles, AFolderNamedInJapaneseWorks)
{
    test_support::TempDir dir;
    const fs::path folder = dir.path() / xlsx::native_path("名簿 2026年");
    fs::create_directory(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    store::ensure_data_file();
    const int id = store::register_record(someone);
    const auto found = store::find_record(std::to_string(id));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[2], std::optional<std::string>("山田太郎"));
    store::record changed = someone;
    changed[4] = "新宿区";
    EXPECT_TRUE(store::update_record(std::to_string(id), changed));
    EXPECT_NE(store::list_all().find("新宿区"), std::string::npos);
    const store::DataFileLocation location = store::locate_data_file();
    EXPECT_EQ(location.directory, xlsx::utf8_path(folder));
    EXPECT_EQ(location.file_name, "data.xlsx");
    fs::current_path(previous);
    EXPECT_EQ(test_support::directory_listing(folder), std::vector<std::string>{"data.xlsx"});
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{xlsx::utf8_path(folder.filename())});
}

// Windows' errors are told to the user as the POSIX errors of the same meaning are.
TEST(WindowsFiles, SystemErrorsHaveTheCausesOfTheirPosixCounterparts)
{
    const std::pair<DWORD, const char*> cases[] = {
        {ERROR_DISK_FULL, messages::DISK_FULL},               // ENOSPC
        {ERROR_HANDLE_DISK_FULL, messages::DISK_FULL},        // ENOSPC
        {1295, messages::DISK_FULL},                          // ERROR_DISK_QUOTA_EXCEEDED, EDQUOT
        {ERROR_ACCESS_DENIED, messages::WRITE_FORBIDDEN},     // EACCES
        {ERROR_WRITE_PROTECT, messages::WRITE_FORBIDDEN},     // EROFS
        {ERROR_SHARING_VIOLATION, messages::OPEN_IN_SPREADSHEET},
        {ERROR_LOCK_VIOLATION, messages::OPEN_IN_SPREADSHEET},
        {ERROR_FILE_NOT_FOUND, messages::WRITE_FAILED},       // ENOENT
        {ERROR_CRC, messages::WRITE_FAILED},                  // EIO
    };
    for (const auto& [error, cause] : cases)
        EXPECT_EQ(store::windows::cause_of(error), cause) << error;
}

// Windows itself would refuse only some writes to a read-only file (Wine, and an administrator,
// replace it): meibo refuses them all, leaving the file as it was.
TEST(WindowsFiles, AReadOnlyFileIsNotReplaced)
{
    test_support::InTempDir dir;
    store::ensure_data_file();
    const std::string before = read_file("data.xlsx");
    ASSERT_TRUE(::SetFileAttributesW(L"data.xlsx", FILE_ATTRIBUTE_READONLY));
    try {
        store::register_record(someone);
        ADD_FAILURE() << "saved";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::write);
        EXPECT_EQ(e.cause(), messages::WRITE_FORBIDDEN);
    }
    ::SetFileAttributesW(L"data.xlsx", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(read_file("data.xlsx"), before);
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
}

// A spreadsheet program on Windows holds the file open and lets nobody else write it: that is
// asked about as its lock file is, and refused as open in that program when saved all the same.
TEST(WindowsFiles, AFileHeldOpenIsAskedAboutThenRefused)
{
    test_support::InTempDir dir;
    store::ensure_data_file();
    const std::string before = read_file("data.xlsx");
    {
        Copy spreadsheet("HoldOpenAsASpreadsheetProgramDoes", dir.path());
        ASSERT_TRUE(wait_until([&] { return fs::exists(dir.path() / "file-open"); }));
        fs::remove(dir.path() / "file-open");
        EXPECT_EQ(store::office_lock_holder(xlsx::utf8_path(dir.path()), "data.xlsx"), std::optional<std::string>(""));

        int asked = 0;
        const auto dont_save = [&](const std::string& holder) {
            EXPECT_EQ(holder, "");
            ++asked;
            return false;
        };
        EXPECT_EQ(store::register_record(someone, dont_save), std::nullopt);
        EXPECT_EQ(asked, 1);
        try {
            store::register_record(someone, [](const std::string&) { return true; });
            ADD_FAILURE() << "saved";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.step(), store::Step::write);
            EXPECT_EQ(e.cause(), messages::OPEN_IN_SPREADSHEET) << e.what();
        }
        EXPECT_EQ(read_file("data.xlsx"), before);
    }
    // Closed: saved without a question.
    EXPECT_EQ(store::office_lock_holder(xlsx::utf8_path(dir.path()), "data.xlsx"), std::nullopt);
    EXPECT_TRUE(store::register_record(someone, [](const std::string&) -> bool { throw std::logic_error("asked"); }));
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
}

// A running copy's lock is waited for however long it holds it; once that copy has ended, killed
// or not, its lock is taken over at once.
TEST(WindowsLock, ARunningHolderIsWaitedForAndAnEndedOneTakenOverAtOnce)
{
    test_support::InTempDir dir;
    store::ensure_data_file();
    Copy holder("HoldLock", dir.path());
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir.path() / "lock-held"); }));
    EXPECT_FALSE(takes_lock());
    EXPECT_FALSE(takes_lock());
    holder.kill();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(takes_lock(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(dir.path() / ".data.xlsx.meibo-lock"));
}

// Lock files as other holders leave them: judged by who wrote them and by their age.
TEST(WindowsLock, LockFilesOfOtherHoldersAreJudgedByHolderAndAge)
{
    const std::string self_start = [] {
        FILETIME created{}, exited{}, kernel{}, user{};
        ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
        return std::to_string(static_cast<unsigned long long>(created.dwHighDateTime) << 32 | created.dwLowDateTime);
    }();
    const long self = static_cast<long>(::GetCurrentProcessId());
    struct Case {
        const char* what;
        std::string content;
        int age_seconds;
        bool taken;
    };
    const Case cases[] = {
        {"this process, running", store::lock_file_content({this_host(), self, "windows", "", self_start}, "a"), 0, false},
        {"this process's number, given to a later process",
         store::lock_file_content({this_host(), self, "windows", "", "1"}, "a"), 0, true},
        {"a process that has ended", store::lock_file_content({this_host(), 999999, "windows", "", "1"}, "a"), 0, true},
        {"another machine, just now", store::lock_file_content({"elsewhere", self, "windows", "", self_start}, "a"), 0,
         false},
        {"another machine, long ago", store::lock_file_content({"elsewhere", self, "windows", "", self_start}, "a"), 60,
         true},
        {"a Linux machine, long ago", store::lock_file_content({"linux-pc", 42, "3f1c", "pid:[4026531836]", "9"}, "a"), 60,
         true},
        {"unreadable, just now", "\x01\x02", 0, false},
        {"unreadable, a while ago", "\x01\x02", 10, true},
        {"empty, a while ago", "", 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::InTempDir dir;
        store::ensure_data_file();
        write_file(".data.xlsx.meibo-lock", c.content);
        if (c.age_seconds)
            age(dir.path() / ".data.xlsx.meibo-lock", c.age_seconds);
        EXPECT_EQ(takes_lock(), c.taken);
        EXPECT_EQ(fs::exists(dir.path() / ".data.xlsx.meibo-lock"), !c.taken);
        if (!c.taken) {
            EXPECT_EQ(read_file(".data.xlsx.meibo-lock"), c.content);
        }
    }
}

// Something that is no file at the lock file's name is named to the user, not removed.
TEST(WindowsLock, AFolderAtTheLockFilesNameIsNamed)
{
    test_support::InTempDir dir;
    store::ensure_data_file();
    fs::create_directory(".data.xlsx.meibo-lock");
    const std::string before = read_file("data.xlsx");
    try {
        store::register_record(someone);
        ADD_FAILURE() << "saved";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::write);
        EXPECT_NE(e.cause().find("ロックファイル"), std::string::npos) << e.cause();
    }
    EXPECT_TRUE(fs::is_directory(".data.xlsx.meibo-lock"));
    EXPECT_EQ(read_file("data.xlsx"), before);
}

// Two copies registering at the same time: every record is kept, each under its own ID.
TEST(WindowsCopies, RegisteringAtOnceLosesNothing)
{
    test_support::InTempDir dir;
    store::ensure_data_file();
    constexpr int each = 60;
    {
        Copy first("Register", dir.path(), std::to_string(each));
        Copy second("Register", dir.path(), std::to_string(each));
        EXPECT_EQ(first.wait(), 0u);
        EXPECT_EQ(second.wait(), 0u);
    }
    const std::string listed = store::list_all();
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
    timespec later{};
    later.tv_sec = std::time(nullptr) + 3600;
    store::remove_leftover_files(xlsx::utf8_path(dir.path()), ".data.xlsx.", later);
    EXPECT_EQ(test_support::directory_listing(dir.path()), std::vector<std::string>{"data.xlsx"});
}
