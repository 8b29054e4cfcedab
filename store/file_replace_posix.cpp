#include "store/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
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

[[noreturn]] void fail(const std::string& path, int error) {
    std::string message = path;
    message += ": ";
    message += cause_of(error);
    message += "（" + std::generic_category().message(error) + "）";
    throw StoreError(Step::write, message);
}

// The temporary file next to the target; closed and removed unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::string& path, std::string name) : path_(path), name_(std::move(name)) {
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0) fail(path_, errno);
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
            fail(path, errno);
        }
        // A regular file never accepts nothing; stop rather than loop forever.
        if (written == 0) fail(path, EIO);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Flushes the directory entry of the rename. Failures are ignored: the new content is already
// in place, so reporting the save as failed would be untrue.
void flush_directory(const std::string& directory, const FileCalls& calls) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    calls.fsync(fd);
    ::close(fd);
}

void create_new_file(const std::string& path, std::string_view bytes, const FileCalls& calls) {
    const std::string::size_type slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);

    TemporaryFile temporary(path, directory + "/." + file_name + ".XXXXXX");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(temporary.fd(), 0666 & ~mask) != 0) fail(path, errno);
    write_all(path, temporary.fd(), bytes, calls);
    if (calls.fsync(temporary.fd()) != 0) fail(path, errno);
    temporary.close();
    // link() never replaces: if something appeared at `path` meanwhile, it is left alone.
    if (::link(temporary.name().c_str(), path.c_str()) != 0 && errno != EEXIST) fail(path, errno);
    flush_directory(directory, calls);
}

}  // namespace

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
    const std::string target = resolve_target(path);
    const struct stat status = check_writable(path, target);

    const std::string::size_type slash = target.rfind('/');
    const std::string directory = slash == 0 ? "/" : target.substr(0, slash);
    const std::string file_name = target.substr(slash + 1);

    TemporaryFile temporary(path, directory + "/." + file_name + ".XXXXXX");
    // Owner first, as changing it clears the set-ID bits set below. Only the superuser may give
    // a file away, so a failure just leaves the saving user as owner.
    [[maybe_unused]] const int owner_copied = ::fchown(temporary.fd(), status.st_uid, status.st_gid);
    if (::fchmod(temporary.fd(), status.st_mode & 07777) != 0) fail(path, errno);

    write_all(path, temporary.fd(), bytes, calls);
    if (calls.fsync(temporary.fd()) != 0) fail(path, errno);
    temporary.close();
    if (calls.rename(temporary.name().c_str(), target.c_str()) != 0) fail(path, errno);
    temporary.mark_renamed();

    flush_directory(directory, calls);
}

void create_file(const std::string& path, std::string_view bytes, const FileCalls& calls) {
    try {
        create_new_file(path, bytes, calls);
    } catch (const StoreError& e) {
        throw StoreError(Step::create, e.what());
    }
}

}  // namespace store
