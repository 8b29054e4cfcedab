#include "store/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <signal.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace store {

namespace {

FsError error_kind(int error)
{
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return FsError::exists;
    case ENOENT:
        return FsError::not_found;
    case EISDIR:
        return FsError::is_directory;
    case EACCES:
    case EPERM:
        return FsError::access_denied;
    case EROFS:
        return FsError::read_only;
    case ENOSPC:
    case EDQUOT:
        return FsError::no_space;
    case ETXTBSY:
    case EBUSY:
        return FsError::in_use;
    case ENOSYS:
    case EOPNOTSUPP:
    case EINVAL:
        return FsError::unsupported;
    default:
        return FsError::failed;
    }
}

FsResult failure(int error)
{
    return {error_kind(error), std::generic_category().message(error) + " (errno " + std::to_string(error) + ")"};
}

FsResult failure(FsError kind, int error)
{
    FsResult result = failure(error);
    result.error = kind;
    return result;
}

std::string directory_of(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// ENOENT from a call on a name in `path`'s folder: the folder itself may be gone (a folder that
// was removed while it was the working directory still answers, with no links left to it).
FsResult missing(const std::string& path, int error)
{
    struct stat status {};
    if (error == ENOENT &&
        (::stat(directory_of(path).c_str(), &status) != 0 ? errno == ENOENT : status.st_nlink == 0))
        return failure(FsError::folder_missing, ENOENT);
    return failure(error);
}

// The path the working directory had before it was removed, as Linux tells it ("… (deleted)");
// empty where it is not to be told so.
std::string removed_working_directory()
{
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/cwd", target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return {};
    target.resize(static_cast<std::size_t>(length));
    constexpr std::string_view suffix = " (deleted)";
    if (!target.starts_with("/") || !target.ends_with(suffix))
        return {};
    target.resize(target.size() - suffix.size());
    return target;
}

std::string first_line(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "?";
    return name;
}

// Whether /proc shows this process's own PID namespace: a process that made a PID namespace of
// its own without mounting /proc afresh reads the outer one's, where its number is another's.
bool proc_is_ours()
{
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 && std::strtol(link, nullptr, 10) == static_cast<long>(::getpid());
}

std::string pid_namespace()
{
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

// How far this process's time namespace sets the boot clock forward, in clock ticks: /proc gives
// process starts on the reader's boot clock, so each reader takes its own offset away.
long long boot_offset_ticks()
{
    std::ifstream offsets("/proc/self/timens_offsets");
    std::string clock;
    long long seconds = 0, nanoseconds = 0;
    while (offsets >> clock >> seconds >> nanoseconds) {
        if (clock == "boottime")
            return seconds * ::sysconf(_SC_CLK_TCK) + nanoseconds * ::sysconf(_SC_CLK_TCK) / 1'000'000'000;
    }
    return 0;
}

// When the process `pid` started, in clock ticks since the machine's boot whatever the reader's
// time namespace; empty when it cannot be read.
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
    char* end = nullptr;
    const long long ticks = std::strtoll(field.c_str(), &end, 10);
    if (field.empty() || *end != '\0')
        return {};
    return std::to_string(ticks - boot_offset_ticks());
}

std::int64_t nanoseconds(const statx_timestamp& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void fill(FileInfo& info, const struct statx& status)
{
    const mode_t mode = status.stx_mode;
    info.kind = S_ISREG(mode) ? FileInfo::Kind::regular
              : S_ISDIR(mode) ? FileInfo::Kind::directory
                              : FileInfo::Kind::other;
    info.size = status.stx_size;
    info.modified_ns = nanoseconds(status.stx_mtime);
    info.identity = std::to_string(makedev(status.stx_dev_major, status.stx_dev_minor)) + ":" +
                    std::to_string(status.stx_ino);
}

// A failure to make something at `path` that never replaces: some filesystems say that the name
// is taken as a refusal (sshfs: SFTP has no error for it), so a refusal with something there is
// the name taken.
FsResult taken_or(const std::string& path, int error)
{
    struct stat there {};
    if ((error == EPERM || error == EACCES) && ::lstat(path.c_str(), &there) == 0)
        return failure(FsError::exists, EEXIST);
    return missing(path, error);
}

// The group a new file at `path` is given: the folder's where it has the set-group-ID bit, else
// this process's.
gid_t new_file_group(const std::string& path)
{
    // Asked once a run for each folder: on a network filesystem every look is a round trip.
    static std::map<std::string, std::pair<mode_t, gid_t>> folders;
    const std::string directory = directory_of(path);
    auto known = folders.find(directory);
    if (known == folders.end()) {
        struct stat folder {};
        if (::stat(directory.c_str(), &folder) != 0)
            return ::getegid();
        known = folders.emplace(directory, std::make_pair(folder.st_mode, folder.st_gid)).first;
    }
    return (known->second.first & S_ISGID) ? known->second.second : ::getegid();
}

// A file at `path` that this user may not remove or replace: in a folder with the sticky bit,
// where only a file's owner (or the folder's) may, that is the cause rather than permissions.
FsResult refused(const std::string& path, int error)
{
    struct stat folder {};
    struct stat file {};
    if ((error == EPERM || error == EACCES) && ::stat(directory_of(path).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && ::lstat(path.c_str(), &file) == 0 && file.st_uid != ::geteuid() &&
        folder.st_uid != ::geteuid())
        return failure(FsError::owner_only, error);
    return missing(path, error);
}

// Writes all of `bytes` at the file offset `offset`, or at the end when it is negative.
FsResult write_all(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                           : ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno);
        }
        // A regular file never accepts nothing; stop rather than loop forever.
        if (written == 0)
            return failure(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (offset >= 0)
            offset += written;
    }
    return {};
}

class PosixFile : public OpenFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int fd() const { return fd_; }

    FsResult write(std::string_view bytes) override { return write_all(fd_, bytes, -1); }
    FsResult rewrite(std::string_view bytes) override { return write_all(fd_, bytes, 0); }
    FsResult sync() override
    {
        if (::fsync(fd_) != 0 && error_kind(errno) != FsError::unsupported)
            return failure(errno);
        return {};
    }
    FsResult info(FileInfo& info) override
    {
        struct statx status {};
        if (::statx(fd_, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &status) != 0)
            return failure(errno);
        fill(info, status);
        return {};
    }
    FsResult close() override
    {
        const int result = ::close(fd_);
        fd_ = -1;
        if (result != 0)
            return failure(errno);
        return {};
    }

private:
    int fd_;
};

// The access list of a file as Linux keeps it in the attribute "system.posix_acl_access": a
// version number, then entries of a tag, permission bits and a user or group ID, sorted by tag
// and ID.
constexpr const char* access_list_attribute = "system.posix_acl_access";
struct AccessEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
enum : std::uint16_t { owner_entry = 0x01, user_entry = 0x02, group_entry_of_file = 0x04, group_entry = 0x08,
                       mask_entry = 0x10, other_entry = 0x20 };
static_assert(sizeof(AccessEntry) == 8);
constexpr std::uint32_t access_list_version = 2;
constexpr std::uint32_t no_id = UINT32_MAX;

// Adds `permissions` for the user or group `id` by name (`tag`) to `entries`.
void grant(std::vector<AccessEntry>& entries, std::uint16_t tag, std::uint32_t id, std::uint16_t permissions)
{
    for (AccessEntry& entry : entries) {
        if (entry.tag == tag && entry.id == id) {
            entry.permissions |= permissions;
            return;
        }
    }
    entries.push_back({tag, permissions, id});
}

// The new file could not keep the old one's owner or group (only the superuser may give a file
// away, and the saving user is no member of the group): the old owner and group keep their
// access by name in the access list instead, so that the user who had the file and the group's
// members can still read and save it. Where the filesystem has no access lists, the new file
// stays the saving user's.
void keep_access_by_name(const std::string& original, const struct stat& old_status, int fd)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return;
    const auto owner_bits = static_cast<std::uint16_t>((old_status.st_mode >> 6) & 7);
    const auto group_bits = static_cast<std::uint16_t>((old_status.st_mode >> 3) & 7);
    const bool owner_lost = made.st_uid != old_status.st_uid && owner_bits != 0;
    const bool group_lost = made.st_gid != old_status.st_gid && group_bits != 0;
    if (!owner_lost && !group_lost)
        return;
    std::vector<AccessEntry> entries;
    std::string list(4096, '\0');
    const ssize_t size = ::getxattr(original.c_str(), access_list_attribute, list.data(), list.size());
    std::uint16_t group_permissions = group_bits;
    bool had_mask = false;
    if (size >= 4) {
        for (std::size_t at = 4; at + sizeof(AccessEntry) <= static_cast<std::size_t>(size); at += sizeof(AccessEntry)) {
            AccessEntry entry;
            std::memcpy(&entry, list.data() + at, sizeof entry);
            if (entry.tag == group_entry_of_file)
                group_permissions = entry.permissions;
            had_mask = had_mask || entry.tag == mask_entry;
            entries.push_back(entry);
        }
    } else {
        entries = {{owner_entry, owner_bits, no_id},
                   {group_entry_of_file, group_bits, no_id},
                   {other_entry, static_cast<std::uint16_t>(old_status.st_mode & 7), no_id}};
    }
    std::uint16_t added = 0;
    if (owner_lost) {
        grant(entries, user_entry, static_cast<std::uint32_t>(old_status.st_uid), owner_bits);
        added |= owner_bits;
    }
    if (group_lost && group_permissions != 0) {
        for (AccessEntry& entry : entries) {
            if (entry.tag == group_entry_of_file)
                entry.permissions = 0;
        }
        grant(entries, group_entry, static_cast<std::uint32_t>(old_status.st_gid), group_permissions);
        added |= group_permissions;
    }
    // The mask bounds every named entry: it lets through what was let through before, and what
    // the entries added here carry over.
    std::uint16_t mask = added;
    for (const AccessEntry& entry : entries) {
        if (!had_mask && (entry.tag == user_entry || entry.tag == group_entry || entry.tag == group_entry_of_file))
            mask |= entry.permissions;
    }
    bool mask_set = false;
    for (AccessEntry& entry : entries) {
        if (entry.tag == mask_entry) {
            entry.permissions |= mask;
            mask_set = true;
        }
    }
    if (!mask_set)
        entries.push_back({mask_entry, mask, no_id});
    std::sort(entries.begin(), entries.end(), [](const AccessEntry& a, const AccessEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    std::string bytes(reinterpret_cast<const char*>(&access_list_version), 4);
    for (const AccessEntry& entry : entries)
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    ::fsetxattr(fd, access_list_attribute, bytes.data(), bytes.size(), 0);
}

class PosixFileSystem : public FileSystem {
public:
    LockHolder holder_here() override
    {
        LockHolder holder{host_name(), static_cast<long>(::getpid()), boot_id(), {}, {}};
        // A number that /proc shows as another process's is judged by no one but the lease.
        if (proc_is_ours()) {
            holder.pid_namespace = pid_namespace();
            holder.start = process_start("self");
        }
        return holder;
    }

    HolderState holder_state(const LockHolder& holder) override
    {
        if (holder.host != host_name() || holder.boot.empty() || holder.boot != boot_id() ||
            holder.pid_namespace.empty() || !proc_is_ours() || holder.pid_namespace != pid_namespace())
            return HolderState::unknown;
        if (::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH)
            return HolderState::ended;
        const std::string start = process_start(std::to_string(holder.pid));
        if (start.empty() || holder.start.empty())
            return HolderState::unknown;
        return start == holder.start ? HolderState::running : HolderState::ended;
    }

    std::chrono::nanoseconds elapsed() override
    {
        timespec now{};
        ::clock_gettime(CLOCK_BOOTTIME, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    void pause(std::chrono::milliseconds duration) override
    {
        timespec left{static_cast<time_t>(duration.count() / 1000), static_cast<long>(duration.count() % 1000) * 1'000'000};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    std::string unique_token() override
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random_number()));
        return text;
    }

    std::uint64_t random_number() override
    {
        // Seeded afresh in each process: a forked copy must not draw its parent's numbers.
        static std::mutex engine_mutex;
        static pid_t seeded_in = 0;
        static std::mt19937_64 engine;
        std::lock_guard<std::mutex> lock(engine_mutex);
        if (seeded_in != ::getpid()) {
            seeded_in = ::getpid();
            engine.seed((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}() ^
                        static_cast<std::uint64_t>(seeded_in));
        }
        return engine();
    }

    std::int64_t wall_clock_seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

    FsResult locate(const std::string& path, std::string& directory, std::string& file_name) override
    {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        std::string full;
        if (resolved) {
            full = resolved.get();
        } else if (path.starts_with("/")) {
            full = path;
        } else {
            std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
            if (here) {
                full = std::string(here.get()) + "/" + path;
            } else {
                // A working directory that was removed has no path any more; the system still
                // tells the one it had, so that the folder that is gone can be named.
                const int error = errno;
                const std::string removed = removed_working_directory();
                if (error != ENOENT || removed.empty())
                    return failure(error);
                full = removed + "/" + path;
            }
        }
        const std::string::size_type slash = full.rfind('/');
        directory = slash == 0 ? "/" : full.substr(0, slash);
        file_name = full.substr(slash + 1);
        return {};
    }

    FsResult info(const std::string& path, FileInfo& info) override
    {
        struct statx status {};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &status) != 0) {
            info = {};
            return missing(path, errno);
        }
        fill(info, status);
        return {};
    }

    FsResult read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                  const std::function<void()>& progress, bool refresh) override
    {
        bytes.clear();
        too_large = false;
        // The attributes afresh from the filesystem, not as a caching FUSE or network mount kept
        // them: the size among them, or the read would stop where the file once ended.
        struct statx fresh {};
        if (refresh)
            ::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return missing(path, errno);
        PosixFile file(fd);
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return failure(errno);
        if (S_ISDIR(status.st_mode))
            return failure(FsError::is_directory, EISDIR);
        if (!S_ISREG(status.st_mode))
            return {FsError::not_regular, "not a regular file"};
        if (refresh)
            ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh);
        // To the end, whatever size was reported: a cached one may be out of date.
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failure(errno);
            }
            if (n == 0)
                return {};
            if (bytes.size() + static_cast<std::size_t>(n) > limit) {
                too_large = true;
                bytes.clear();
                return {FsError::failed, "larger than " + std::to_string(limit) + " bytes"};
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (progress)
                progress();
        }
    }

    FsResult create(const std::string& path, std::unique_ptr<OpenFile>& file, NewFileAccess access,
                    const std::string& replaces) override
    {
        mode_t mode = 0600;
        // Every call is a round trip on a network filesystem: the bits are given at creation,
        // past the user's file-creation mask, rather than set afterwards.
        bool exact = false;
        if (access == NewFileAccess::as_new_document) {
            mode = 0666;
        } else if (access == NewFileAccess::readable_by_all) {
            mode = 0644;
            exact = true;
        } else if (struct stat old {}; !replaces.empty() && ::stat(replaces.c_str(), &old) == 0 &&
                                       old.st_uid == ::geteuid() && old.st_gid == new_file_group(path)) {
            // Its owner and group are the old file's already: nobody whom the old file keeps out
            // can read it with the old file's bits.
            mode = old.st_mode & 0777;
            exact = true;
        }
        const mode_t mask = exact ? ::umask(0) : 0;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        const int error = errno;
        if (exact)
            ::umask(mask);
        if (fd < 0)
            return taken_or(path, error);
        file = std::make_unique<PosixFile>(fd);
        return {};
    }

    FsResult check_replaceable(const std::string& path) override
    {
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode))
            return failure(FsError::is_directory, EISDIR);
        if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
            return {FsError::not_regular, "not a regular file"};
        // Opened for writing without changing it; O_NONBLOCK: a FIFO without a reader must not hang.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return failure(errno);
        PosixFile file(fd);
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return failure(errno);
        if (!S_ISREG(status.st_mode))
            return {FsError::not_regular, "not a regular file"};
        return {};
    }

    bool held_open_elsewhere(const std::string&) override
    {
        // Open files lock nobody out here; spreadsheet programs say they have a file open by lock files.
        return false;
    }

    FsResult keep_attributes(const std::string& original, OpenFile& file) override
    {
        const int fd = static_cast<PosixFile&>(file).fd();
        struct stat status {};
        if (::stat(original.c_str(), &status) != 0)
            return failure(errno);
        struct stat made {};
        ::fstat(fd, &made);
        // Owner first, as changing it clears set-ID bits set before it; else the group, which a
        // member of it may set. Calls that would change nothing are left out: each is a round
        // trip on a network filesystem.
        if (made.st_uid != status.st_uid || made.st_gid != status.st_gid) {
            if (::fchown(fd, status.st_uid, status.st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), status.st_gid);
        }
        // Where the bits cannot be set the new file stays as made: private to the saving user.
        if ((made.st_mode & 07777) != (status.st_mode & 07777) && ::fchmod(fd, status.st_mode & 07777) != 0 &&
            errno != EPERM && error_kind(errno) != FsError::unsupported)
            return failure(errno);
        const ssize_t size = ::listxattr(original.c_str(), nullptr, 0);
        std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        const ssize_t listed = size > 0 ? ::listxattr(original.c_str(), names.data(), names.size()) : 0;
        for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
            const char* name = names.data() + at;
            const ssize_t value_size = ::getxattr(original.c_str(), name, nullptr, 0);
            if (value_size < 0)
                continue;
            std::vector<char> value(static_cast<std::size_t>(value_size));
            const ssize_t got = ::getxattr(original.c_str(), name, value.data(), value.size());
            // Attributes only the system or the superuser may set are left to them.
            if (got >= 0)
                ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
        }
        keep_access_by_name(original, status, fd);
        return {};
    }

    FsResult rename(const std::string& from, const std::string& to, bool replace) override
    {
        if (replace) {
            if (::rename(from.c_str(), to.c_str()) != 0)
                return refused(to, errno);
            return {};
        }
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (error_kind(errno) != FsError::unsupported)
            return refused(from, errno);
        // No exclusive rename here (FUSE and network filesystems): a hard link never replaces.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return {};
        }
        const int link_error = errno;
        if (const FsResult linked = taken_or(to, link_error); linked.error == FsError::exists)
            return linked;
        if (link_error != EPERM && error_kind(link_error) != FsError::unsupported)
            return missing(to, link_error);
        // Nor hard links (FAT): claim the name with an empty file, then move over it. An
        // interruption in between leaves an empty file, which nobody takes for real data.
        const int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (placeholder < 0)
            return taken_or(to, errno);
        struct stat claimed {};
        ::fstat(placeholder, &claimed);
        ::close(placeholder);
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            struct stat now {};
            // Removed only while it is still the empty placeholder made above.
            if (::stat(to.c_str(), &now) == 0 && now.st_ino == claimed.st_ino && now.st_size == 0)
                ::unlink(to.c_str());
            return failure(error);
        }
        return {};
    }

    FsResult remove(const std::string& path) override
    {
        if (::unlink(path.c_str()) != 0)
            return refused(path, errno);
        return {};
    }

    FsResult create_directory(const std::string& path) override
    {
        if (::mkdir(path.c_str(), 0777) != 0)
            return taken_or(path, errno);
        return {};
    }

    FsResult list(const std::string& directory, std::vector<std::string>& names) override
    {
        names.clear();
        DIR* dir = ::opendir(directory.c_str());
        if (!dir)
            return failure(errno);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        return {};
    }

    void flush_folder(const std::string& directory) override
    {
        const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
    }

    bool free_space(const std::string& directory, std::uint64_t& bytes) override
    {
        struct statvfs status {};
        if (::statvfs(directory.c_str(), &status) != 0)
            return false;
        bytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
        return true;
    }

    bool has_cloud_file_attributes(const std::string&) override { return false; }

private:
    // This machine's boot: a holder on another boot of it is no process here.
    static const std::string& boot_id()
    {
        static const std::string id = first_line("/proc/sys/kernel/random/boot_id");
        return id;
    }
};

}  // namespace

FileSystem& system_file_system()
{
    static PosixFileSystem file_system;
    return file_system;
}

}  // namespace store
