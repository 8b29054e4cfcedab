#include "store/file_calls_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "store/messages.h"
#include "store/store_error.h"

namespace store {
namespace {

// The cause shown to the user; the system's own text follows in parentheses.
std::string_view cause_of(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return messages::DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
        return messages::WRITE_FORBIDDEN;
    default:
        return messages::WRITE_FAILED;
    }
}

[[noreturn]] void fail_with(const std::string& path, std::string_view cause, int error) {
    std::string message = path;
    message += ": ";
    message += cause;
    message += "（" + std::generic_category().message(error) + "）";
    throw StoreError(Step::write, message, std::string(cause));
}

[[noreturn]] void fail(const std::string& path, int error) {
    fail_with(path, cause_of(error), error);
}

[[noreturn]] void fail_not_regular(const std::string& path) {
    throw StoreError(Step::write, path + ": " + messages::NOT_A_REGULAR_FILE, messages::NOT_A_REGULAR_FILE);
}

// A write to `fd` failed with `error` while `still_to_write` bytes were left. Some filesystems
// (FAT through FUSE, for one) report a full disk as another error, such as EPERM or EIO; when
// the free space is smaller than what is left, the cause named is the full disk all the same.
// The system's own error stays in the detail.
[[noreturn]] void fail_writing(const std::string& path, int fd, std::size_t still_to_write, int error,
                               const FileCalls& calls) {
    struct statvfs status {};
    if (error != ENOSPC && error != EDQUOT && calls.fstatvfs(fd, &status) == 0 &&
        static_cast<unsigned long long>(status.f_bavail) * status.f_frsize < std::max<std::size_t>(still_to_write, 1))
        fail_with(path, messages::DISK_FULL, error);
    fail(path, error);
}

// Creating a file in `directory` failed with `error`: a folder the user may not write in is
// named as such; a read-only medium keeps the write-protected cause.
[[noreturn]] void fail_in_directory(const std::string& path, const std::string& directory, int error) {
    if (error != EACCES && error != EPERM) fail(path, error);
    std::unique_ptr<char, decltype(&std::free)> absolute(::realpath(directory.c_str(), nullptr), &std::free);
    fail_with(path, messages::folder_not_writable(absolute ? absolute.get() : directory), error);
}

std::string directory_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file next to the target; closed and removed unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::string& path, const std::string& directory, const std::string& file_name,
                  const FileCalls& calls)
        : path_(path), name_(directory + "/." + file_name + ".XXXXXX") {
        fd_ = calls.mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0) fail_in_directory(path_, directory, errno);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(name_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    // Closing can report a delayed write error; the descriptor is gone either way.
    void close() {
        int result = ::close(fd_);
        fd_ = -1;
        if (result != 0) fail(path_, errno);
    }

    void mark_renamed() { renamed_ = true; }

private:
    const std::string& path_;
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

// The file a chain of symbolic links ends at, as an absolute path.
std::string resolve_target(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) fail(path, errno);
    return resolved.get();
}

// Opens the target for writing without changing it, to refuse a file that cannot be written
// before anything is created; returns its status.
struct stat check_writable(const std::string& path, const std::string& target) {
    struct stat named {};
    if (::stat(target.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) fail_not_regular(path);
    // O_NONBLOCK: a FIFO without a reader must not hang the save.
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(path, errno);
    struct stat status {};
    int result = ::fstat(fd, &status);
    int error = errno;
    ::close(fd);
    if (result != 0) fail(path, error);
    if (!S_ISREG(status.st_mode)) fail_not_regular(path);
    return status;
}

void write_all(const std::string& path, int fd, std::string_view bytes, const FileCalls& calls) {
    while (!bytes.empty()) {
        ssize_t written = calls.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail_writing(path, fd, bytes.size(), errno, calls);
        }
        // A regular file never accepts nothing; stop rather than loop forever.
        if (written == 0) fail(path, EIO);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Flushes the written file; a filesystem that cannot flush on request is no failure, as the
// close that follows still reports a failed write.
void flush_file(const std::string& path, int fd, const FileCalls& calls) {
    if (calls.fsync(fd) != 0 && !is_unsupported(errno)) fail_writing(path, fd, 1, errno, calls);
}

// Flushes the directory entry of the rename. Failures are ignored: the new content is already
// in place, so reporting the save as failed would be untrue.
void flush_directory(const std::string& directory, const FileCalls& calls) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    calls.fsync(fd);
    ::close(fd);
}

// Asks the filesystem itself for the attributes of `fd` (or of `path` when fd is AT_FDCWD),
// rather than those a FUSE or network mount cached.
void refresh_attributes(int fd, const char* path) {
    if (!cache_revalidation()) return;
    struct statx fresh {};
    ::statx(fd, path, (fd == AT_FDCWD ? 0 : AT_EMPTY_PATH) | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh);
}

// The content now at `target`, if it can be read.
std::optional<ContentFingerprint> fingerprint_of_file(const std::string& target) {
    const CurrentFile file = read_current_file(target, UINT64_MAX);
    if (file.error || file.not_regular) return std::nullopt;
    return fingerprint_of(file.bytes);
}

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

// The new file could not keep the old one's group (the saving user is no member of it): the
// old group is given its access by name in the access list instead, so that its members keep
// it; the saving user's own group gets none. Where the filesystem has no access lists, the
// new file stays with the saving user's group.
void keep_group_access(const std::string& target, const struct stat& status, int fd) {
    struct stat made {};
    const mode_t group_bits = (status.st_mode >> 3) & 7;
    if (::fstat(fd, &made) != 0 || made.st_gid == status.st_gid || group_bits == 0) return;
    std::vector<AccessEntry> entries;
    std::string list(4096, '\0');
    const ssize_t size = ::getxattr(target.c_str(), access_list_attribute, list.data(), list.size());
    std::uint16_t group_permissions = static_cast<std::uint16_t>(group_bits);
    if (size >= 4) {
        for (std::size_t at = 4; at + sizeof(AccessEntry) <= static_cast<std::size_t>(size); at += sizeof(AccessEntry)) {
            AccessEntry entry;
            std::memcpy(&entry, list.data() + at, sizeof entry);
            if (entry.tag == group_entry_of_file) group_permissions = entry.permissions;
            entries.push_back(entry);
        }
    } else {
        entries = {{owner_entry, static_cast<std::uint16_t>((status.st_mode >> 6) & 7), no_id},
                   {group_entry_of_file, static_cast<std::uint16_t>(group_bits), no_id},
                   {mask_entry, static_cast<std::uint16_t>(group_bits), no_id},
                   {other_entry, static_cast<std::uint16_t>(status.st_mode & 7), no_id}};
    }
    if (group_permissions == 0) return;
    bool named = false;
    for (AccessEntry& entry : entries) {
        if (entry.tag == group_entry_of_file) entry.permissions = 0;
        if (entry.tag == group_entry && entry.id == status.st_gid) {
            entry.permissions |= group_permissions;
            named = true;
        }
    }
    if (!named) entries.push_back({group_entry, group_permissions, static_cast<std::uint32_t>(status.st_gid)});
    std::sort(entries.begin(), entries.end(), [](const AccessEntry& a, const AccessEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    std::string bytes(reinterpret_cast<const char*>(&access_list_version), 4);
    for (const AccessEntry& entry : entries) bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    ::fsetxattr(fd, access_list_attribute, bytes.data(), bytes.size(), 0);
}

// Gives the new file what the old one had beyond its bytes, where the saving user may: the
// owner (only the superuser may give a file away), else the group (a member of it may set it:
// a shared folder's group stays the file's after another member saves), the permission bits,
// and the extended attributes, POSIX ACLs among them. Owner first, as changing it clears the
// set-ID bits set after it.
void copy_attributes(const std::string& path, const std::string& target, const struct stat& status, int fd,
                     const FileCalls& calls) {
    if (calls.fchown(fd, status.st_uid, status.st_gid) != 0) calls.fchown(fd, static_cast<uid_t>(-1), status.st_gid);
    // Where the bits cannot be copied the new file stays as made: readable and writable by the
    // saving user only, never more open than the old one.
    if (calls.fchmod(fd, status.st_mode & 07777) != 0 && errno != EPERM && !is_unsupported(errno)) fail(path, errno);
    const ssize_t size = ::listxattr(target.c_str(), nullptr, 0);
    std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    const ssize_t listed = size > 0 ? ::listxattr(target.c_str(), names.data(), names.size()) : 0;
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::char_traits<char>::length(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        const ssize_t value_size = ::getxattr(target.c_str(), name, nullptr, 0);
        if (value_size < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(value_size));
        const ssize_t got = ::getxattr(target.c_str(), name, value.data(), value.size());
        // Attributes only the system or the superuser may set are left to them.
        if (got >= 0) ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
    }
    keep_group_access(target, status, fd);
}

// Puts the finished temporary file at `path` without ever replacing something that is there.
void put_in_place_exclusively(const std::string& path, TemporaryFile& temporary, const FileCalls& calls) {
    // A hard link never replaces; FAT and exFAT have none (EPERM, or ENOSYS in user space).
    if (calls.link(temporary.name().c_str(), path.c_str()) == 0 || errno == EEXIST) return;
    if (errno != EPERM && !is_unsupported(errno)) fail(path, errno);

    if (calls.renameat2(AT_FDCWD, temporary.name().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        temporary.mark_renamed();
        return;
    }
    if (errno == EEXIST) return;
    if (!is_unsupported(errno)) fail(path, errno);

    // Last resort: claim the name with an empty file, then rename the finished file over it. An
    // interruption in between leaves an empty data.xlsx, which nobody takes for real data.
    int placeholder = calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        if (errno == EEXIST) return;
        fail(path, errno);
    }
    struct stat claimed {};
    ::fstat(placeholder, &claimed);
    ::close(placeholder);
    if (calls.rename(temporary.name().c_str(), path.c_str()) != 0) {
        int error = errno;
        struct stat now {};
        // Removed only while it is still the empty placeholder made above.
        if (::stat(path.c_str(), &now) == 0 && now.st_ino == claimed.st_ino && now.st_size == 0) ::unlink(path.c_str());
        fail(path, error);
    }
    temporary.mark_renamed();
}

void create_new_file(const std::string& path, std::string_view bytes, const FileCalls& calls) {
    const std::string directory = directory_of(path);
    TemporaryFile temporary(path, directory, file_name_of(path), calls);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Where permission bits cannot be set the file stays as private as it was made.
    if (calls.fchmod(temporary.fd(), 0666 & ~mask) != 0 && errno != EPERM && !is_unsupported(errno)) fail(path, errno);
    write_all(path, temporary.fd(), bytes, calls);
    flush_file(path, temporary.fd(), calls);
    temporary.close();
    put_in_place_exclusively(path, temporary, calls);
    flush_directory(directory, calls);
}

// Puts the finished temporary file in place of `target` unless what is there is no longer what
// `loaded` is the fingerprint of; false, with the target as it was, when it is not.
bool put_in_place_if_unchanged(const std::string& path, const std::string& target, TemporaryFile& temporary,
                               const ContentFingerprint& loaded, const FileCalls& calls,
                               const std::function<bool()>& still_locked) {
    if (still_locked && !still_locked()) return false;
    const char* from = temporary.name().c_str();
    if (calls.renameat2(AT_FDCWD, from, AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // The old file now has the temporary name: it must be the one loaded.
        if (fingerprint_of_file(temporary.name()) == loaded) {
            ::unlink(from);
            temporary.mark_renamed();
            return true;
        }
        if (calls.renameat2(AT_FDCWD, from, AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            // Keep both: the other save stays under the temporary name rather than be lost.
            const int error = errno;
            temporary.mark_renamed();
            fail(path, error);
        }
        return false;
    }
    if (!is_unsupported(errno) && errno != EPERM) fail(path, errno);
    // No atomic exchange here: check the file, then the lock once more, then rename.
    if (fingerprint_of_file(target) != loaded) return false;
    if (still_locked && !still_locked()) return false;
    if (calls.rename(from, target.c_str()) != 0) fail(path, errno);
    temporary.mark_renamed();
    return true;
}

// With `loaded`, only while the file still holds that content.
bool replace(const std::string& path, std::string_view bytes, const FileCalls& calls,
             const std::optional<ContentFingerprint>& loaded, const std::function<bool()>& still_locked) {
    const std::string target = resolve_target(path);
    const struct stat status = check_writable(path, target);
    const std::string directory = directory_of(target);

    TemporaryFile temporary(path, directory, file_name_of(target), calls);
    copy_attributes(path, target, status, temporary.fd(), calls);

    write_all(path, temporary.fd(), bytes, calls);
    flush_file(path, temporary.fd(), calls);
    temporary.close();
    if (loaded) {
        if (!put_in_place_if_unchanged(path, target, temporary, *loaded, calls, still_locked)) return false;
    } else {
        if (calls.rename(temporary.name().c_str(), target.c_str()) != 0) fail(path, errno);
        temporary.mark_renamed();
    }

    flush_directory(directory, calls);
    return true;
}

bool is_temporary_suffix(std::string_view suffix) {
    if (suffix.size() != 6) return false;
    for (char c : suffix) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

bool is_unsupported(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL;
}

const FileCalls& FileCalls::system() {
    static const FileCalls calls{::write, ::fsync, ::rename};
    return calls;
}

namespace {
const FileCalls* current_calls = nullptr;
}  // namespace

const FileCalls& FileCalls::current() {
    return current_calls ? *current_calls : system();
}

ScopedFileCalls::ScopedFileCalls(const FileCalls& calls) : previous_(current_calls) {
    current_calls = &calls;
}

ScopedFileCalls::~ScopedFileCalls() {
    current_calls = previous_;
}

void replace_file(const std::string& path, std::string_view bytes, const FileCalls& calls) {
    replace(path, bytes, calls, std::nullopt, {});
}

void replace_file(const std::string& path, std::string_view bytes) {
    replace_file(path, bytes, FileCalls::current());
}

bool replace_file_if_unchanged(const std::string& path, std::string_view bytes, const ContentFingerprint& loaded,
                               const FileCalls& calls, const std::function<bool()>& still_locked) {
    return replace(path, bytes, calls, loaded, still_locked);
}

bool replace_file_if_unchanged(const std::string& path, std::string_view bytes, const ContentFingerprint& loaded,
                               const std::function<bool()>& still_locked) {
    return replace(path, bytes, FileCalls::current(), loaded, still_locked);
}

bool held_open_elsewhere(const std::string&) {
    // Open files lock nobody out here; spreadsheet programs say they have a file open by lock files.
    return false;
}

CurrentFile read_current_file(const std::string& path, std::uint64_t limit) {
    CurrentFile file;
    refresh_attributes(AT_FDCWD, path.c_str());
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        file.error = errno;
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.not_regular = true;
        return file;
    }
    refresh_attributes(fd, "");
    // To the end, whatever size was reported: a cached one may be out of date.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            file.error = errno;
            return file;
        }
        if (n == 0) break;
        if (file.bytes.size() + static_cast<std::size_t>(n) > limit) {
            file.too_large = true;
            file.bytes.clear();
            return file;
        }
        file.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return file;
}

void remove_leftover_files(const std::string& directory, const std::string& prefix, const timespec& before) {
    struct Closer {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, Closer> dir(::opendir(directory.c_str()));
    if (!dir) return;
    const int dir_fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !is_temporary_suffix(name.substr(prefix.size()))) continue;
        struct stat status {};
        if (::fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
        // The change time, which a rename sets too: the old data file that an exchange of names
        // has just moved under such a name is no leftover, however old its content.
        const bool older = status.st_ctim.tv_sec < before.tv_sec ||
                           (status.st_ctim.tv_sec == before.tv_sec && status.st_ctim.tv_nsec < before.tv_nsec);
        if (older) ::unlinkat(dir_fd, entry->d_name, 0);
    }
}

void create_file(const std::string& path, std::string_view bytes, const FileCalls& calls) {
    try {
        create_new_file(path, bytes, calls);
    } catch (const StoreError& e) {
        throw StoreError(Step::create, e.what(), e.cause());
    }
}

void create_file(const std::string& path, std::string_view bytes) {
    create_file(path, bytes, FileCalls::current());
}

}  // namespace store
