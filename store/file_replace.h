#pragma once

#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace store {

inline int open_file(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

// The operating-system calls a save makes, replaceable so tests can make any step fail or
// behave as an unusual filesystem does (no hard links, no permission bits, ...).
struct FileCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*link)(const char* from, const char* to) = ::link;
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) = ::renameat2;
    int (*fchmod)(int fd, mode_t mode) = ::fchmod;
    int (*fchown)(int fd, uid_t owner, gid_t group) = ::fchown;
    int (*mkostemp)(char* name_pattern, int flags) = ::mkostemp;
    int (*open)(const char* path, int flags, mode_t mode) = open_file;
    // Asked after a failed write, for the free space that tells a full disk from other causes.
    int (*fstatvfs)(int fd, struct statvfs* status) = ::fstatvfs;

    static const FileCalls& system();
    // The calls saves use by default: system() unless a ScopedFileCalls says otherwise.
    static const FileCalls& current();
};

// Makes every save in this process use `calls` for as long as it lives; lets tests make a
// step of saving fail, even when run as a user whom permission bits do not stop.
class ScopedFileCalls {
public:
    explicit ScopedFileCalls(const FileCalls& calls);
    ~ScopedFileCalls();
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

private:
    const FileCalls* previous_;
};

// True for the errors by which a filesystem says it does not offer a call at all (hard links,
// permission bits, flushing, exclusive renames on FAT, exFAT and some network filesystems).
bool is_unsupported(int error);

// A fingerprint of a file's content: its size and a hash of its bytes.
struct ContentFingerprint {
    std::uint64_t size = 0;
    std::size_t hash = 0;
    bool operator==(const ContentFingerprint&) const = default;
};
ContentFingerprint fingerprint_of(std::string_view bytes);

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the
// old or the new content: writes a temporary file in the same directory, flushes it, renames
// it over the target and flushes the directory. A symbolic link is written through to its
// target; the file keeps its owner and permission bits where the filesystem can keep them
// (otherwise the new file is private to the user); a file that cannot be written is not replaced.
// On failure throws StoreError, leaves the file as it was and removes the temporary file.
void replace_file(const std::string& path, std::string_view bytes, const FileCalls& calls = FileCalls::current());

// As replace_file, but only while the file still holds the content `loaded` is the fingerprint
// of; returns false, changing nothing, when it does not, or when `still_locked` (asked just
// before the file is put in place) says the caller no longer holds its lock. Where the
// filesystem can exchange two names atomically, the new file is swapped in and what it displaced
// checked afterwards, and swapped back unless it is what was loaded: a save made meanwhile by a
// copy that took the lock over is never overwritten. Elsewhere the check is made just before a
// plain rename, which leaves the moment between the two unguarded.
bool replace_file_if_unchanged(const std::string& path, std::string_view bytes, const ContentFingerprint& loaded,
                               const FileCalls& calls = FileCalls::current(),
                               const std::function<bool()>& still_locked = {});

// A file as it is now: opened without waiting (a FIFO would block), refused unless it is a
// regular file, its attributes fetched afresh from the filesystem (a caching FUSE or network
// mount may hold old ones, the size among them) and read to its end, at most `limit` bytes.
struct CurrentFile {
    std::string bytes;
    int error = 0;             // errno of the failed open or read; 0 when read
    bool not_regular = false;  // a FIFO, device, socket or directory
    bool too_large = false;    // more than `limit` bytes
};
CurrentFile read_current_file(const std::string& path, std::uint64_t limit);

// Whether reads for a change fetch the file's attributes afresh (they do unless a test switches
// it off, to show what it prevents on caching mounts).
bool cache_revalidation();
void set_cache_revalidation(bool on);

// Removes, in `directory`, the regular files named `prefix` and six letters or digits (the names
// mkostemp gives) last changed (written or renamed) before `before`: what copies killed in the
// middle of a save left behind. Nothing else is touched; failures are ignored.
void remove_leftover_files(const std::string& directory, const std::string& prefix, const timespec& before);

// Creates the file at `path` holding `bytes`, complete or not at all: written and flushed under
// a temporary name first, then put in place by a call that never replaces anything (a hard
// link, else an exclusive rename, else a placeholder created exclusively and renamed over).
// Something already at `path` is left alone. Throws StoreError.
void create_file(const std::string& path, std::string_view bytes, const FileCalls& calls = FileCalls::current());

}  // namespace store
