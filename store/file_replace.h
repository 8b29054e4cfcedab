#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// Saving and reading the data file as the operating system lets it be done safely. Paths are
// UTF-8 throughout; on Windows they are handed to the system as UTF-16.
namespace store {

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
void replace_file(const std::string& path, std::string_view bytes);

// As replace_file, but only while the file still holds the content `loaded` is the fingerprint
// of; returns false, changing nothing, when it does not, or when `still_locked` (asked just
// before the file is put in place) says the caller no longer holds its lock. Where the
// filesystem can exchange two names atomically, the new file is swapped in and what it displaced
// checked afterwards, and swapped back unless it is what was loaded: a save made meanwhile by a
// copy that took the lock over is never overwritten. Elsewhere the check is made just before a
// plain rename, which leaves the moment between the two unguarded.
bool replace_file_if_unchanged(const std::string& path, std::string_view bytes, const ContentFingerprint& loaded,
                               const std::function<bool()>& still_locked = {});

// A file as it is now: opened without waiting (a FIFO would block), refused unless it is a
// regular file, its attributes fetched afresh from the filesystem (a caching FUSE or network
// mount may hold old ones, the size among them) and read to its end, at most `limit` bytes.
struct CurrentFile {
    std::string bytes;
    int error = 0;             // the system's error code of the failed open or read; 0 when read
    bool not_regular = false;  // a FIFO, device, socket or directory
    bool too_large = false;    // more than `limit` bytes
};
CurrentFile read_current_file(const std::string& path, std::uint64_t limit);

// Whether another program holds the file at `path` open in a way that keeps others from writing
// it, as spreadsheet programs on Windows do; never so where files are not locked so (POSIX).
bool held_open_elsewhere(const std::string& path);

// Whether reads for a change fetch the file's attributes afresh (they do unless a test switches
// it off, to show what it prevents on caching mounts).
bool cache_revalidation();
void set_cache_revalidation(bool on);

// Removes, in `directory`, the regular files named `prefix` and six letters or digits (the
// temporary names saves give) last changed (written or renamed) before `before`: what copies
// killed in the middle of a save left behind. Nothing else is touched; failures are ignored.
void remove_leftover_files(const std::string& directory, const std::string& prefix, const timespec& before);

// Creates the file at `path` holding `bytes`, complete or not at all: written and flushed under
// a temporary name first, then put in place by a call that never replaces anything (a hard
// link, else an exclusive rename, else a placeholder created exclusively and renamed over).
// Something already at `path` is left alone. Throws StoreError.
void create_file(const std::string& path, std::string_view bytes);

}  // namespace store
