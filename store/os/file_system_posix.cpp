#include "store/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "os/access_list.h"
#include "os/posix_errors.h"
#include "os/posix_file.h"
#include "os/posix_identity.h"
#include "os/posix_refusals.h"

namespace store {

namespace {

using posix::directory_of;
using posix::error_kind;
using posix::failure;
using posix::fill;
using posix::missing;
using posix::PosixFile;
using posix::refused;
using posix::removed_working_directory;
using posix::taken_or;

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

// The attribute Linux keeps a file's access list in.
constexpr const char* access_list_attribute = "system.posix_acl_access";

// The new file could not keep the old one's owner or group: the old owner and group keep their
// access by name in the new file's access list instead (access_kept_by_name). Where the
// filesystem has no access lists, the new file stays the saving user's.
void keep_access_by_name(const std::string& original, const struct stat& old_status, int fd)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return;
    const Ownership old_file{old_status.st_uid, old_status.st_gid, old_status.st_mode};
    const Ownership new_file{made.st_uid, made.st_gid, made.st_mode};
    if (!loses_access(old_file, new_file))
        return;
    std::string list(4096, '\0');
    const ssize_t size = ::getxattr(original.c_str(), access_list_attribute, list.data(), list.size());
    list.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    const std::string bytes = access_list_bytes(access_kept_by_name(old_file, new_file, parse_access_list(list)));
    ::fsetxattr(fd, access_list_attribute, bytes.data(), bytes.size(), 0);
}

class PosixFileSystem : public FileSystem {
public:
    LockHolder holder_here() override { return posix::holder_here(); }

    HolderState holder_state(const LockHolder& holder) override { return posix::holder_state(holder); }

    std::string machine_identity() override
    {
        std::string id;
        if (std::FILE* file = std::fopen("/etc/machine-id", "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, file))
                id = line;
            std::fclose(file);
        }
        while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
            id.pop_back();
        return id;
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
        return read_opened(path, O_RDONLY, limit, bytes, too_large, progress, refresh);
    }

    FsResult read_replaceable(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                              FsResult& replaceable, const std::function<void()>& progress) override
    {
        // Opened for writing as well, without changing it: where it may be written, one open tells
        // both. Where it may not, what check_replaceable says is told, and the file read as usual.
        const FsResult read = read_opened(path, O_RDWR, limit, bytes, too_large, progress, true);
        if (read.error != FsError::access_denied && read.error != FsError::read_only && read.error != FsError::in_use) {
            // Opened for writing: replaceable, unless it is no regular file or is not there.
            replaceable = read || read.error == FsError::failed ? FsResult{} : read;
            return read;
        }
        replaceable = check_replaceable(path);
        return this->read(path, limit, bytes, too_large, progress, true);
    }

    // Reads the file at `path` opened with `access` (O_RDONLY, or O_RDWR to tell it may be written).
    FsResult read_opened(const std::string& path, int access, std::uint64_t limit, std::string& bytes, bool& too_large,
                         const std::function<void()>& progress, bool refresh)
    {
        bytes.clear();
        too_large = false;
        // The attributes afresh from the filesystem, not as a caching FUSE or network mount kept
        // them: the size among them, or the read would stop where the file once ended.
        struct statx fresh {};
        if (refresh)
            ::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh);
        const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
        for (int attempt = 1;; ++attempt) {
            const mode_t mask = exact ? ::umask(0) : 0;
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            const int error = errno;
            if (exact)
                ::umask(mask);
            if (fd >= 0) {
                file = std::make_unique<PosixFile>(fd);
                return {};
            }
            // Over SFTP a name that is taken is refused as "not permitted". When the name is gone
            // again by the time it is looked at (a lock let go of meanwhile), the refusal may have
            // been the name's, so the file is made again: only a folder that keeps refusing is one
            // that refuses files.
            const FsResult refusal = taken_or(path, error);
            if (refusal.error == FsError::exists || (error != EPERM && error != EACCES) || attempt == 3)
                return refusal;
        }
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
};

}  // namespace

FileSystem& system_file_system()
{
    static PosixFileSystem file_system;
    return file_system;
}

}  // namespace store
