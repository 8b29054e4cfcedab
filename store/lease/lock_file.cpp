/*
 * Turns a lock file's fields into text and back, one item a line. Lines are told apart mostly by
 * position, so writer and parser must keep the same order. The parser insists on the tag, host,
 * process ID and time lines; whatever is missing after them keeps its default.
 */
#include "lease/lock_file.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace store {

namespace {

constexpr const char* lock_tag = "meibo";

// `text` as a whole decimal number; nullopt when it is not one.
std::optional<unsigned long long> number(const std::string& text)
{
    // At most 19 digits: even 9999999999999999999 fits 64 bits, so the conversion below cannot
    // overflow. Signs and spaces are refused too.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// The value of a line "<key> <value>"; nullopt for another line.
std::optional<std::string> keyed(const std::string& line, const std::string& key)
{
    // With key "lease", "lease 30" gives "30", while "leases 30" fails at the space check.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ' ')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

}  // namespace

std::string lock_file_content(const LockFileContent& content)
{
    char renewal[32];
    // Padded with zeros to ten digits: renewal 7 becomes 0000000007, so the next one leaves the
    // text's length as it is.
    std::snprintf(renewal, sizeof renewal, "%010llu", static_cast<unsigned long long>(content.renewal));
    const LockHolder& holder = content.holder;
    return std::string(lock_tag) + "\n" + holder.host + "\n" + std::to_string(holder.pid) + "\n" +
           std::to_string(content.since) + "\n" + holder.boot + "\n" + holder.pid_namespace + "\n" + holder.start +
           "\n" + content.token + "\nlease " + std::to_string(content.lease.count()) + "\nrenewal " + renewal + "\n" +
           (content.left ? "left\n" : "");
}

std::optional<LockFileContent> parse_lock_file(const std::string& text)
{
    std::istringstream lines(text);
    std::string tag, pid, since;
    LockFileContent content;
    LockHolder& holder = content.holder;
    if (!std::getline(lines, tag) || tag != lock_tag || !std::getline(lines, holder.host) || !std::getline(lines, pid) ||
        !std::getline(lines, since))
        return std::nullopt;
    const std::optional<unsigned long long> pid_number = number(pid);
    // Zero names no process, and the upper bound keeps the cast to long exact even where long has
    // 32 bits.
    if (!pid_number || *pid_number == 0 || *pid_number > 0x7fffffff)
        return std::nullopt;
    holder.pid = static_cast<long>(*pid_number);
    // The line must be there, but one that is no number just counts as 0.
    content.since = static_cast<long long>(number(since).value_or(0));
    std::getline(lines, holder.boot);
    std::getline(lines, holder.pid_namespace);
    std::getline(lines, holder.start);
    std::getline(lines, content.token);
    std::string line;
    if (std::getline(lines, line)) {
        // The remainder keeps the lease under 100000 seconds: 100030 is read as 30. A line with
        // another key is used up here and leaves the lease at 0.
        if (auto lease = keyed(line, "lease"))
            content.lease = std::chrono::seconds(static_cast<long long>(number(*lease).value_or(0) % 100000));
    }
    if (std::getline(lines, line)) {
        if (auto renewal = keyed(line, "renewal"))
            content.renewal = number(*renewal).value_or(0);
    }
    if (std::getline(lines, line))
        content.left = line == "left";
    return content;
}

}  // namespace store
