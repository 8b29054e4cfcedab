#include "store/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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
    // O_NONBLOCK: a FIFO without a reader must not hang the save.
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(path, errno);
    struct stat status {};
    int result = ::fstat(fd, &status);
    int error = errno;
    ::close(fd);
    if (result != 0) fail(path, error);
    if (!S_ISREG(status.st_mode)) fail(path, EINVAL);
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

// The content now at `target`, if it can be read.
std::optional<ContentFingerprint> fingerprint_of_file(const std::string& target) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(target.c_str(), "rbe"), &std::fclose);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
    if (std::ferror(file.get())) return std::nullopt;
    return fingerprint_of(bytes);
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

// `still_loaded` is asked just before the rename; false ends the save with nothing changed.
bool replace(const std::string& path, std::string_view bytes, const FileCalls& calls,
             const std::function<bool(const std::string& target)>& still_loaded) {
    const std::string target = resolve_target(path);
    const struct stat status = check_writable(path, target);
    const std::string directory = directory_of(target);

    TemporaryFile temporary(path, directory, file_name_of(target), calls);
    // Owner first, as changing it clears the set-ID bits set below. Only the superuser may give
    // a file away, and some filesystems keep no owners: then the saving user owns the file.
    [[maybe_unused]] const int owner_copied = calls.fchown(temporary.fd(), status.st_uid, status.st_gid);
    // Where the bits cannot be copied the new file stays as made: readable and writable by the
    // saving user only, never more open than the old one.
    if (calls.fchmod(temporary.fd(), status.st_mode & 07777) != 0 && errno != EPERM && !is_unsupported(errno))
        fail(path, errno);

    write_all(path, temporary.fd(), bytes, calls);
    flush_file(path, temporary.fd(), calls);
    temporary.close();
    if (still_loaded && !still_loaded(target)) return false;
    if (calls.rename(temporary.name().c_str(), target.c_str()) != 0) fail(path, errno);
    temporary.mark_renamed();

    flush_directory(directory, calls);
    return true;
}

}  // namespace

bool is_unsupported(int error) {
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL;
}

ContentFingerprint fingerprint_of(std::string_view bytes) {
    return {bytes.size(), std::hash<std::string_view>{}(bytes)};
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
    replace(path, bytes, calls, {});
}

bool replace_file_if_unchanged(const std::string& path, std::string_view bytes, const ContentFingerprint& loaded,
                               const FileCalls& calls) {
    return replace(path, bytes, calls, [&](const std::string& target) { return fingerprint_of_file(target) == loaded; });
}

void create_file(const std::string& path, std::string_view bytes, const FileCalls& calls) {
    try {
        create_new_file(path, bytes, calls);
    } catch (const StoreError& e) {
        throw StoreError(Step::create, e.what(), e.cause());
    }
}

}  // namespace store
