#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/file_system.h"

// Saving and reading the data file safely, the same on every system, through the calls of a
// FileSystem.
namespace store {

class DataFileLock;

// A fingerprint of a file's content: its size and a hash of its bytes.
struct ContentFingerprint {
    std::uint64_t size = 0;
    std::size_t hash = 0;
    bool operator==(const ContentFingerprint&) const = default;
};
ContentFingerprint fingerprint_of(std::string_view bytes);

// A file as it is now, read to its end whatever size a cache remembers, never waiting for a
// writer (a pipe), at most `limit` bytes.
struct CurrentFile {
    std::string bytes;
    FsError error = FsError::none;  // of the failed open or read
    std::string detail;             // the system's text for it
    bool too_large = false;         // more than `limit` bytes
};
CurrentFile read_current_file(FileSystem& file_system, const std::string& path, std::uint64_t limit,
                              const std::function<void()>& progress = {});

// Replaces the file at `path` with `bytes` so that a crash at any moment leaves either the old or
// the new content: writes a new file beside it under a temporary name of meibo's own, flushes it,
// moves it over the old one and flushes the folder. A symbolic link is written through to its
// target; the new file keeps what the old one had beyond its bytes as far as the system lets it
// (FileSystem::keep_attributes); a file that cannot be written or replaced is not. On failure
// throws StoreError, leaves the file as it was and removes the new file. Nothing is ever removed
// or overwritten but the new file and, by the move, the old content.
void replace_file(FileSystem& file_system, const std::string& path, std::string_view bytes);

// As replace_file, while `lock` is held, and only while the file still holds the content
// `loaded` is the fingerprint of and the lock may still replace it (DataFileLock::may_replace),
// both checked just before the move; returns false, changing nothing, when either is no longer
// so, or when the new file was removed meanwhile: the change must then be made afresh. The lock's
// lease is kept alive while the file is written and read.
bool replace_file_if_unchanged(FileSystem& file_system, const std::string& path, std::string_view bytes,
                               const ContentFingerprint& loaded, DataFileLock& lock);

// Creates the file at `path` holding `bytes`, complete or not at all: written and flushed under
// a temporary name first, then put in place by a move that never replaces anything. Something
// already at `path` is left alone. Throws StoreError at Step::create.
void create_file(FileSystem& file_system, const std::string& path, std::string_view bytes);

}  // namespace store
