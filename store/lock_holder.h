#pragma once

#include <optional>
#include <string>

namespace store {

// The holder a lock file names, one a line: "meibo", host, process ID, time in seconds (the
// holder's clock, for people to read), boot, PID namespace, process start and a name unique to
// this holding. Windows, which has neither boot IDs nor PID namespaces, writes "windows" as the
// boot and leaves the namespace empty; its processes' starts tell a holder from a later process
// given its number across boots.
struct LockHolder {
    std::string host;
    long pid = 0;
    std::string boot;
    std::string pid_namespace;
    std::string start;
};

// The content of a lock file for `holder`, `unique` making it this holding's own.
std::string lock_file_content(const LockHolder& holder, const std::string& unique);

// The holder that `content` names; nullopt when it names none (not written by this program, or
// not completely).
std::optional<LockHolder> parse_lock_file(const std::string& content);

// A lock file is a few lines; more than this is not one, and is not read further.
inline constexpr std::size_t max_lock_file_size = 512;

}  // namespace store
