#pragma once

#include <optional>
#include <string>

#include "folder/data_file_location.h"
#include "store/file_system.h"

// What the lease and the takeover of a lock both do with the lock file on disk.
namespace store {

// What the lock file at `path` says: its first bytes, nothing for a file larger than any lock
// file; nullopt when it cannot be read.
std::optional<std::string> read_lock_content(FileSystem& fs, const std::string& path);

// A failure to make, write or move the lock file at `lock_path`, thrown as the store reports it.
[[noreturn]] void throw_lock_failure(const FsResult& result, const DataFileLocation& location,
                                     const std::string& lock_path);

}  // namespace store
