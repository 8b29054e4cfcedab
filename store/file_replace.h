#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace store {

// The operating-system calls a save makes, replaceable so tests can make any step fail.
struct FileCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);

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

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the
// old or the new content: writes a temporary file in the same directory, flushes it, renames
// it over the target and flushes the directory. A symbolic link is written through to its
// target; the file keeps its permission bits; a file that cannot be written is not replaced.
// On failure throws StoreError, leaves the file as it was and removes the temporary file.
void replace_file(const std::string& path, std::string_view bytes, const FileCalls& calls = FileCalls::current());

// Creates the file at `path` holding `bytes`, complete or not at all: written and flushed under
// a temporary name first. Something already at `path` is left alone. Throws StoreError.
void create_file(const std::string& path, std::string_view bytes, const FileCalls& calls = FileCalls::current());

}  // namespace store
