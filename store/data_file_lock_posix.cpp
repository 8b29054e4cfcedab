#include "store/data_file_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "store/file_calls_posix.h"
#include "store/lock_holder.h"
#include "store/messages.h"
#include "store/record_store.h"

namespace store {

namespace {

constexpr std::chrono::milliseconds retry_interval{10};
[[noreturn]] void fail(Step step, std::string_view cause, int error)
{
    throw data_file_error(step, std::string(cause), std::generic_category().message(error));
}

[[noreturn]] void fail(Step step, const std::string& cause)
{
    throw data_file_error(step, cause);
}

// A lock file that cannot be made: the folder is named where the user may not write in it.
[[noreturn]] void fail_to_make(const std::string& directory, int error)
{
    if (error == EACCES || error == EPERM)
        fail(Step::write, messages::folder_not_writable(directory), error);
    if (error == EROFS)
        fail(Step::write, messages::WRITE_FORBIDDEN, error);
    fail(Step::read, messages::LOCK_FAILED, error);
}

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "?";
    return name;
}

std::string first_line(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// This machine's boot: a holder on another boot of it is no process here.
const std::string& boot_id()
{
    static const std::string id = first_line("/proc/sys/kernel/random/boot_id");
    return id;
}

// The PID namespace: in another one (a container), the same number is another process. Looked
// up each time, as a process's children may be in another.
std::string pid_namespace()
{
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

// When the process `pid` started, in clock ticks since boot; empty when it cannot be read. Tells
// a holder from a later process that was given its number.
std::string process_start(const std::string& pid)
{
    const std::string stat = first_line(("/proc/" + pid + "/stat").c_str());
    const std::string::size_type name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    // Fields 3 to 22; the 22nd is the start time.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return {};
    }
    return field;
}

// What is at the lock file's name, as the filesystem has it now (not as a mount cached it).
struct LockFile {
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::string content;  // at most max_lock_file_size bytes; empty for what is not a regular file
    bool same_as(const LockFile& other) const
    {
        return mode == other.mode && device == other.device && inode == other.inode && content == other.content;
    }
};

// Nothing there: nullopt.
std::optional<LockFile> read_lock(const std::string& path)
{
    struct statx status {};
    const int sync = cache_revalidation() ? AT_STATX_FORCE_SYNC : 0;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | sync, STATX_BASIC_STATS, &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(Step::read, messages::LOCK_FAILED, errno);
    }
    LockFile lock;
    lock.mode = status.stx_mode;
    lock.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    lock.inode = status.stx_ino;
    lock.modified = {status.stx_mtime.tv_sec, static_cast<long>(status.stx_mtime.tv_nsec)};
    if (!S_ISREG(lock.mode))
        return lock;
    // Without following a link or waiting for a writer, should it have changed since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return lock;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_ino == lock.inode) {
        lock.content.resize(max_lock_file_size);
        const ssize_t n = ::read(fd, lock.content.data(), lock.content.size());
        lock.content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    return lock;
}

long long seconds_between(const timespec& from, const timespec& to)
{
    return static_cast<long long>(to.tv_sec - from.tv_sec) - (to.tv_nsec < from.tv_nsec ? 1 : 0);
}

enum class Verdict { held, left_behind, not_a_file };

// Whether the lock `lock` at `path` still has a holder; `server_now` is the file server's time.
Verdict judge(const std::string& path, const LockFile& lock, const timespec& server_now)
{
    if (S_ISDIR(lock.mode) || S_ISCHR(lock.mode) || S_ISBLK(lock.mode))
        return Verdict::not_a_file;
    // A link or a pipe is no lock this program makes: nobody holds it.
    if (!S_ISREG(lock.mode))
        return Verdict::left_behind;
    const std::optional<LockHolder> holder = parse_lock_file(lock.content);
    const std::string namespace_here = pid_namespace();
    if (holder && holder->host == host_name() && !boot_id().empty() && holder->boot == boot_id() &&
        !namespace_here.empty() && holder->pid_namespace == namespace_here) {
        // A process on this machine: held for as long as it runs, however long that is.
        if (::kill(static_cast<pid_t>(holder->pid), 0) != 0 && errno == ESRCH)
            return Verdict::left_behind;
        const std::string start = process_start(std::to_string(holder->pid));
        if (!holder->start.empty() && !start.empty() && start != holder->start)
            return Verdict::left_behind;
        return Verdict::held;
    }
    const long long age = seconds_between(lock.modified, server_now);
    if (age < 0) {
        // Dated in the future (another clock, or set by hand): dated now, it waits out the limit
        // from here on. One that cannot be dated again is not waited for.
        const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        return ::utimensat(AT_FDCWD, path.c_str(), now, AT_SYMLINK_NOFOLLOW) == 0 ? Verdict::held : Verdict::left_behind;
    }
    const long long limit = holder ? DataFileLock::stale_after.count() : DataFileLock::unreadable_stale_after.count();
    return age > limit ? Verdict::left_behind : Verdict::held;
}

// A file of a name unique in the folder ("<lock file>.XXXXXX"): the lock file in the making, or
// the name a lock file is moved aside to before it is removed. Removed with this object unless
// it was moved away.
class SideFile {
public:
    // Fails with the error of mkostemp; `fd()` is then negative.
    explicit SideFile(const std::string& lock_path) : name_(lock_path + ".XXXXXX")
    {
        fd_ = FileCalls::current().mkostemp(name_.data(), O_CLOEXEC);
        error_ = fd_ < 0 ? errno : 0;
        if (fd_ < 0)
            name_.clear();
    }
    ~SideFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
    }
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    const std::string& name() const { return name_; }
    std::string suffix() const { return name_.substr(name_.size() - 6); }
    void moved_away() { name_.clear(); }

    // The file server's time now: this file's modification time once `content` is written into
    // it again (unchanged), as the server sets it, read back from the server.
    timespec server_now(const std::string& content) const
    {
        struct statx status {};
        if (fd_ >= 0 && ::pwrite(fd_, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()) &&
            ::statx(fd_, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_MTIME, &status) == 0)
            return {status.stx_mtime.tv_sec, static_cast<long>(status.stx_mtime.tv_nsec)};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }

private:
    std::string name_;
    int fd_ = -1;
    int error_ = 0;
};

// Moves what is at `lock_path` aside and removes it if it is `expected` (or, without `expected`,
// when it holds `own_content`); otherwise, being another copy's lock put there since, puts it
// back. Returns false when there was nothing to move.
bool remove_if_same(const std::string& lock_path, const std::optional<LockFile>& expected, const std::string& own_content)
{
    const FileCalls& calls = FileCalls::current();
    SideFile aside(lock_path);
    if (aside.fd() < 0)
        fail_to_make(std::filesystem::path(lock_path).parent_path().string(), aside.error());
    if (calls.rename(lock_path.c_str(), aside.name().c_str()) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return false;
        if (error == EACCES || error == EPERM)
            fail(Step::write, messages::lock_not_removable(lock_path));
        if (error == EISDIR || error == ENOTDIR || error == ENOTEMPTY || error == EBUSY)
            fail(Step::write, messages::lock_not_a_file(lock_path));
        fail(Step::write, messages::LOCK_FAILED, error);
    }
    const std::optional<LockFile> moved = read_lock(aside.name());
    const bool same = moved && (expected ? moved->same_as(*expected) : moved->content == own_content);
    if (!same) {
        // Put back where no other lock has appeared; else its holder finds it gone at its next
        // look, before it saves.
        if (calls.renameat2(AT_FDCWD, aside.name().c_str(), AT_FDCWD, lock_path.c_str(), RENAME_NOREPLACE) == 0)
            aside.moved_away();
        else if (errno != EEXIST)
            calls.link(aside.name().c_str(), lock_path.c_str());  // the name aside goes with `aside`
    }
    return true;
}

enum class Placed { placed, taken, unsupported };

// Puts the finished lock file `candidate` at `lock_path` by a call that never replaces anything:
// a hard link, else an exclusive rename, else (FAT through FUSE has neither) an exclusive
// creation written afterwards.
Placed place(SideFile& candidate, const std::string& lock_path, const std::string& content, const std::string& directory)
{
    const FileCalls& calls = FileCalls::current();
    if (calls.link(candidate.name().c_str(), lock_path.c_str()) == 0)
        return Placed::placed;
    int error = errno;
    if (error == EEXIST)
        return Placed::taken;
    if (error != EPERM && !is_unsupported(error))
        fail_to_make(directory, error);
    if (calls.renameat2(AT_FDCWD, candidate.name().c_str(), AT_FDCWD, lock_path.c_str(), RENAME_NOREPLACE) == 0) {
        candidate.moved_away();
        return Placed::placed;
    }
    error = errno;
    if (error == EEXIST)
        return Placed::taken;
    if (!is_unsupported(error) && error != EPERM)
        fail_to_make(directory, error);
    const int fd = calls.open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        if (error == EINTR || error == EEXIST)
            return Placed::taken;
        if (is_unsupported(error))
            return Placed::unsupported;
        fail_to_make(directory, error);
    }
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    error = errno;
    if (::close(fd) != 0 && written)
        error = errno;
    else if (written)
        return Placed::placed;
    ::unlink(lock_path.c_str());
    fail(Step::write, messages::LOCK_FAILED, error ? error : EIO);
}

}  // namespace

DataFileLocation locate_data_file()
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(EXCEL_FILE, nullptr), &std::free);
    std::error_code ec;
    const std::filesystem::path file = resolved ? std::filesystem::path(resolved.get())
                                                : std::filesystem::current_path(ec) / EXCEL_FILE;
    return {file.parent_path().string(), file.filename().string()};
}

DataFileLock::DataFileLock(std::chrono::milliseconds patience) : location_(locate_data_file())
{
    if (!shared_folder_protection())
        return;
    lock_path_ = location_.directory + "/" + lock_file_name(location_.file_name);
    SideFile candidate(lock_path_);
    if (candidate.fd() < 0) {
        // A filesystem without such files: go on without the lock file.
        if (is_unsupported(candidate.error()))
            return;
        fail_to_make(location_.directory, candidate.error());
    }
    const std::string content =
        lock_file_content({host_name(), static_cast<long>(::getpid()), boot_id(), pid_namespace(), process_start("self")},
                          candidate.suffix());
    // Readable by everyone who shares the folder, so that they can tell who holds it.
    ::fchmod(candidate.fd(), 0644);
    if (::write(candidate.fd(), content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        fail(Step::write, messages::LOCK_FAILED, errno ? errno : EIO);

    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const Placed placed = place(candidate, lock_path_, content, location_.directory);
        if (placed == Placed::unsupported)
            return;
        if (placed == Placed::placed) {
            content_ = content;
            // What copies killed while saving or locking left behind, long enough ago that no
            // running copy is still at it.
            timespec before = candidate.server_now(content);
            before.tv_sec -= stale_after.count();
            remove_leftover_files(location_.directory, "." + location_.file_name + ".", before);
            remove_leftover_files(location_.directory, lock_file_name(location_.file_name) + ".", before);
            return;
        }
        bool wait = false;
        if (const std::optional<LockFile> lock = read_lock(lock_path_)) {
            switch (judge(lock_path_, *lock, candidate.server_now(content))) {
            case Verdict::not_a_file:
                fail(Step::write, messages::lock_not_a_file(lock_path_));
            case Verdict::left_behind:
                remove_if_same(lock_path_, lock, {});
                break;
            case Verdict::held:
                wait = true;
                break;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look: the holder may have just let go.
            if (::faccessat(AT_FDCWD, lock_path_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                fail(Step::busy, messages::BUSY, EWOULDBLOCK);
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
            ::unlink(lock_path_.c_str());
    }
}

bool DataFileLock::still_held() const
{
    if (content_.empty())
        return true;
    try {
        const std::optional<LockFile> lock = read_lock(lock_path_);
        return lock && S_ISREG(lock->mode) && lock->content == content_;
    } catch (const StoreError&) {
        return false;
    }
}

}  // namespace store
