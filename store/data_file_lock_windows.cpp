#include "store/data_file_lock.h"

#include <filesystem>
#include <optional>
#include <thread>

#include "store/file_replace.h"
#include "store/lock_holder.h"
#include "store/record_store.h"
#include "store/system_windows.h"

namespace store {

using windows::as_number;
using windows::as_timespec;
using windows::Handle;
using windows::random_suffix;
using windows::wide;

namespace {

constexpr std::chrono::milliseconds retry_interval{10};
// Windows has no boot ID: a process's start tells a holder from a later process of its number.
constexpr const char* boot_here = "windows";
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void fail(Step step, std::string_view cause, DWORD error)
{
    throw data_file_error(step, std::string(cause), windows::error_text(error));
}

[[noreturn]] void fail(Step step, const std::string& cause)
{
    throw data_file_error(step, cause);
}

// A lock file that cannot be made: the folder is named where the user may not write in it.
[[noreturn]] void fail_to_make(const std::string& directory, DWORD error)
{
    if (error == ERROR_ACCESS_DENIED)
        fail(Step::write, messages::folder_not_writable(directory), error);
    if (error == ERROR_WRITE_PROTECT)
        fail(Step::write, messages::WRITE_FORBIDDEN, error);
    fail(Step::read, messages::LOCK_FAILED, error);
}

std::string host_name()
{
    wchar_t name[256] = {};
    DWORD size = 255;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return "?";
    return xlsx::utf8_path(std::filesystem::path(std::wstring(name, size)));
}

// When `process` started, in 100-nanosecond steps since 1601; empty when it cannot be read.
std::string process_start(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    return std::to_string(as_number(created));
}

// Whether the process a lock on this machine names still runs: it must be there, not have ended
// (a handle to a process that has ended can still be had) and be the one that started then.
bool still_running(const LockHolder& holder)
{
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(holder.pid)));
    if (!process.valid())
        return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's process
    DWORD exit_code = 0;
    if (!::GetExitCodeProcess(process.get(), &exit_code) || exit_code != STILL_ACTIVE)
        return false;
    const std::string start = process_start(process.get());
    return holder.start.empty() || start.empty() || start == holder.start;
}

// What is at the lock file's name.
struct LockFile {
    DWORD attributes = 0;
    FILETIME modified{};
    std::string content;  // at most max_lock_file_size bytes; empty for what cannot be read
    bool busy = false;    // being made or deleted this moment
    bool same_as(const LockFile& other) const
    {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == (other.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               as_number(modified) == as_number(other.modified) && content == other.content;
    }
};

// Nothing there: nullopt.
std::optional<LockFile> read_lock(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA status{};
    if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &status)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::nullopt;
        // Being made or removed right now.
        if (windows::is_in_use(error) || error == ERROR_ACCESS_DENIED) {
            LockFile busy;
            busy.busy = true;
            return busy;
        }
        fail(Step::read, messages::LOCK_FAILED, error);
    }
    LockFile lock;
    lock.attributes = status.dwFileAttributes;
    lock.modified = status.ftLastWriteTime;
    if (!(lock.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        lock.content = read_current_file(path, max_lock_file_size).bytes;
    return lock;
}

// A file of a name unique in the folder ("<lock file>.XXXXXX"), deleted with this object unless
// it was moved away: where a lock file is moved aside before it is deleted, and the file whose
// last write tells the file server's time.
class SideFile {
public:
    explicit SideFile(const std::string& lock_path)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = lock_path + "." + random_suffix();
            Handle made(::CreateFileW(wide(name_).c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
            if (made.valid())
                return;
            error_ = ::GetLastError();
            if (error_ != ERROR_FILE_EXISTS)
                break;
        }
        name_.clear();
    }
    ~SideFile()
    {
        if (!name_.empty())
            ::DeleteFileW(wide(name_).c_str());
    }
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    bool made() const { return !name_.empty(); }
    DWORD error() const { return error_; }
    const std::string& name() const { return name_; }
    void moved_away() { name_.clear(); }

    // The file server's time now: this file's last write once it is written, as the server sets it;
    // this machine's time where there is no such file.
    FILETIME server_now() const
    {
        FILETIME now{};
        if (!made()) {
            ::GetSystemTimeAsFileTime(&now);
            return now;
        }
        Handle file(::CreateFileW(wide(name_).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        BY_HANDLE_FILE_INFORMATION status{};
        DWORD written = 0;
        if (file.valid() && ::WriteFile(file.get(), "now", 3, &written, nullptr) && ::FlushFileBuffers(file.get()) &&
            ::GetFileInformationByHandle(file.get(), &status))
            return status.ftLastWriteTime;
        ::GetSystemTimeAsFileTime(&now);
        return now;
    }

private:
    std::string name_;
    DWORD error_ = ERROR_SUCCESS;
};

enum class Verdict { held, left_behind, not_a_file };

// Whether the lock `lock` at `path` still has a holder, judged as on every other system; `clock`
// tells the file server's time.
Verdict judge(const std::string& path, const LockFile& lock, const SideFile& clock)
{
    if (lock.busy)
        return Verdict::held;
    if (lock.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Verdict::not_a_file;
    // A link is no lock this program makes: nobody holds it.
    if (lock.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Verdict::left_behind;
    const std::optional<LockHolder> holder = parse_lock_file(lock.content);
    if (holder && holder->host == host_name() && holder->boot == boot_here)
        return still_running(*holder) ? Verdict::held : Verdict::left_behind;
    const FILETIME now = clock.server_now();
    const std::int64_t age = (static_cast<std::int64_t>(as_number(now)) - static_cast<std::int64_t>(as_number(lock.modified))) /
                             10000000;
    if (as_number(now) < as_number(lock.modified)) {
        // Dated in the future (another clock, or set by hand): dated now, it waits out the limit
        // from here on. One that cannot be dated again is not waited for.
        Handle file(::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid() && ::SetFileTime(file.get(), nullptr, nullptr, &now) ? Verdict::held : Verdict::left_behind;
    }
    const std::int64_t limit = holder ? DataFileLock::stale_after.count() : DataFileLock::unreadable_stale_after.count();
    return age > limit ? Verdict::left_behind : Verdict::held;
}

// Moves what is at `lock_path` aside and deletes it if it is `expected` (or, without `expected`,
// when it holds `own_content`); otherwise, being another copy's lock put there since, puts it
// back. Returns false when there was nothing to move.
bool remove_if_same(const std::string& lock_path, const std::optional<LockFile>& expected, const std::string& own_content)
{
    SideFile aside(lock_path);
    if (!aside.made())
        fail_to_make(xlsx::utf8_path(xlsx::native_path(lock_path).parent_path()), aside.error());
    if (!::MoveFileExW(wide(lock_path).c_str(), wide(aside.name()).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return false;
        // Being written or moved by its maker this moment: looked at again.
        if (windows::is_in_use(error))
            return true;
        if (error == ERROR_ACCESS_DENIED)
            fail(Step::write, messages::lock_not_removable(lock_path));
        fail(Step::write, messages::LOCK_FAILED, error);
    }
    const std::optional<LockFile> moved = read_lock(aside.name());
    const bool same = moved && (expected ? moved->same_as(*expected) : moved->content == own_content);
    // Put back unless another lock has appeared meanwhile; its holder then finds its own gone at
    // its next look, before it saves.
    if (!same && ::MoveFileExW(wide(aside.name()).c_str(), wide(lock_path).c_str(), 0))
        aside.moved_away();
    return true;
}

}  // namespace

DataFileLocation locate_data_file()
{
    std::error_code ec;
    std::filesystem::path file = xlsx::native_path(EXCEL_FILE);
    if (std::filesystem::is_symlink(file, ec))
        file = std::filesystem::weakly_canonical(file, ec);
    else
        file = std::filesystem::current_path(ec) / file;
    return {xlsx::utf8_path(file.parent_path()), xlsx::utf8_path(file.filename())};
}

DataFileLock::DataFileLock(std::chrono::milliseconds patience) : location_(locate_data_file())
{
    if (!shared_folder_protection())
        return;
    lock_path_ = location_.directory + "/" + lock_file_name(location_.file_name);
    const std::string content = lock_file_content(
        {host_name(), static_cast<long>(::GetCurrentProcessId()), boot_here, "", process_start(::GetCurrentProcess())},
        random_suffix());

    // Made once: the file server's clock, and the proof that new files can be made in the folder.
    SideFile clock(lock_path_);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Hidden, as its leading dot hides it elsewhere.
        Handle made(::CreateFileW(wide(lock_path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (made.valid()) {
            DWORD written = 0;
            const bool complete = ::WriteFile(made.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                                              nullptr) &&
                                  written == content.size() && ::FlushFileBuffers(made.get());
            const DWORD error = ::GetLastError();
            if (!made.close() || !complete) {
                ::DeleteFileW(wide(lock_path_).c_str());
                fail(Step::write, messages::LOCK_FAILED, complete ? ::GetLastError() : error);
            }
            content_ = content;
            // What copies killed while saving or locking left behind, long enough ago that no
            // running copy is still at it.
            timespec before = as_timespec(clock.server_now());
            before.tv_sec -= stale_after.count();
            if (clock.made()) {
                remove_leftover_files(location_.directory, "." + location_.file_name + ".", before);
                remove_leftover_files(location_.directory, lock_file_name(location_.file_name) + ".", before);
            }
            return;
        }
        const DWORD error = ::GetLastError();
        if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
            return;  // a filesystem without such files: the check before replacing still guards
        bool wait = true;
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
            const std::optional<LockFile> lock = read_lock(lock_path_);
            // A lock file being deleted this moment refuses to be made as well: only a folder that
            // refuses every new file is one the user may not write in.
            if (!lock && error == ERROR_ACCESS_DENIED && !clock.made())
                fail_to_make(location_.directory, clock.error());
            if (lock) {
                switch (judge(lock_path_, *lock, clock)) {
                case Verdict::not_a_file:
                    fail(Step::write, messages::lock_not_a_file(lock_path_));
                case Verdict::left_behind:
                    remove_if_same(lock_path_, lock, {});
                    wait = false;
                    break;
                case Verdict::held:
                    break;
                }
            }
        } else if (!windows::is_in_use(error)) {
            fail_to_make(location_.directory, error);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look: the holder may have just let go.
            if (::GetFileAttributesW(wide(lock_path_).c_str()) != INVALID_FILE_ATTRIBUTES)
                fail(Step::busy, messages::BUSY, ERROR_BUSY);
            continue;
        }
        if (wait)
            std::this_thread::sleep_for(retry_interval);
    }
}

DataFileLock::~DataFileLock()
{
    if (content_.empty())
        return;
    // Only our own: a copy that took it over as left behind holds it now.
    try {
        remove_if_same(lock_path_, std::nullopt, content_);
    } catch (const StoreError&) {
        if (still_held())
            ::DeleteFileW(wide(lock_path_).c_str());
    }
}

bool DataFileLock::still_held() const
{
    if (content_.empty())
        return true;
    try {
        const std::optional<LockFile> lock = read_lock(lock_path_);
        return lock && !(lock->attributes & FILE_ATTRIBUTE_DIRECTORY) && lock->content == content_;
    } catch (const StoreError&) {
        return false;
    }
}

}  // namespace store
