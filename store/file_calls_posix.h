#pragma once

// The system calls a save makes on POSIX systems, replaceable by tests.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include "store/file_replace.h"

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

// As the functions of the same names in file_replace.h, making their calls through `calls`.
void replace_file(const std::string& path, std::string_view bytes, const FileCalls& calls);
bool replace_file_if_unchanged(const std::string& path, std::string_view bytes, const ContentFingerprint& loaded,
                               const FileCalls& calls, const std::function<bool()>& still_locked = {});
void create_file(const std::string& path, std::string_view bytes, const FileCalls& calls);

}  // namespace store
