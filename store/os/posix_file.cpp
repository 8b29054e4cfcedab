/*
 * Writes, syncs and describes an open file through its descriptor. write and rewrite share
 * write_all, which loops until the bytes are all taken or a call fails, and info passes its statx
 * result through fill.
 */
#include "os/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "os/posix_errors.h"

namespace store::posix {

namespace {

std::int64_t nanoseconds(const statx_timestamp& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Writes all of `bytes` at the file offset `offset`, or at the end when it is negative.
FsResult write_all(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                           : ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            // Interrupted before a byte was taken, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return failure(errno);
        }
        // A regular file never accepts nothing; stop rather than loop forever.
        if (written == 0)
            return failure(EIO);
        // A call may take fewer bytes than offered: if 4 of 10 go in, the next pass offers the
        // other 6, for rewrite at offset 4.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        if (offset >= 0)
            offset += written;
    }
    return {};
}

}  // namespace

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

PosixFile::~PosixFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FsResult PosixFile::write(std::string_view bytes)
{
    return write_all(fd_, bytes, -1);
}

FsResult PosixFile::rewrite(std::string_view bytes)
{
    // pwrite leaves the descriptor's position alone, and nothing is truncated: old bytes beyond
    // the new ones stay.
    return write_all(fd_, bytes, 0);
}

FsResult PosixFile::sync()
{
    if (::fsync(fd_) != 0 && error_kind(errno) != FsError::unsupported)
        return failure(errno);
    return {};
}

FsResult PosixFile::info(FileInfo& info)
{
    struct statx status {};
    // With AT_EMPTY_PATH the empty name means the descriptor itself; the sync flag asks a network
    // file system for current attributes.
    if (::statx(fd_, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &status) != 0)
        return failure(errno);
    fill(info, status);
    return {};
}

FsResult PosixFile::close()
{
    const int result = ::close(fd_);
    // Cleared even when close failed: Linux has released the number by then, and the destructor
    // closing it again could hit another file that reused it.
    fd_ = -1;
    if (result != 0)
        return failure(errno);
    return {};
}

}  // namespace store::posix
