#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "store/file_system.h"

namespace store {

// What a lock file says, one item a line: "meibo", host, process ID, the holder's time in seconds
// (its own clock, for people to read, never for judging), boot, PID namespace, process start, a
// token unique to this holding, the lease in seconds and the number of renewals so far, written
// at a fixed width so that a renewal rewrites the file in place, and "left" where its copy stopped
// waiting for it. Files of earlier versions end after the token.
struct LockFileContent {
    LockHolder holder;
    long long since = 0;
    std::string token;
    std::chrono::seconds lease{0};  // 0: not given
    std::uint64_t renewal = 0;
    // Written by a copy that stopped waiting in line after its place was made: whoever finds it
    // handed the lock takes it over at once.
    bool left = false;
};

std::string lock_file_content(const LockFileContent& content);

// What `text` says; nullopt when it names no holder (not written by this program, or not
// completely).
std::optional<LockFileContent> parse_lock_file(const std::string& text);

// A lock file is a few lines; more than this is not one, and is not read further.
inline constexpr std::size_t max_lock_file_size = 512;

}  // namespace store
