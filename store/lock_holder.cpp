/*
 * Writes a lock file's text and reads it back, one field a line in a fixed order, so the writer
 * and the parser have to change together. The parser drops the time and never reads the unique
 * name. The lock file's name and a process-wide protection switch, on at the start, are kept here
 * too.
 */
#include "store/lock_holder.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "store/data_file_lock.h"

namespace store {

namespace {

constexpr const char* lock_tag = "meibo";

bool protection_on = true;

}  // namespace

std::string lock_file_content(const LockHolder& holder, const std::string& unique)
{
    return std::string(lock_tag) + "\n" + holder.host + "\n" + std::to_string(holder.pid) + "\n" +
           std::to_string(static_cast<long long>(std::time(nullptr))) + "\n" + holder.boot + "\n" + holder.pid_namespace +
           "\n" + holder.start + "\n" + unique + "\n";
}

std::optional<LockHolder> parse_lock_file(const std::string& content)
{
    std::istringstream lines(content);
    std::string tag, pid, time;
    LockHolder holder;
    if (!std::getline(lines, tag) || tag != lock_tag || !std::getline(lines, holder.host) || !std::getline(lines, pid) ||
        !std::getline(lines, time))
        return std::nullopt;
    char* end = nullptr;
    holder.pid = std::strtol(pid.c_str(), &end, 10);
    // The whole line has to be a positive number: "12a" stops at the "a" and is refused.
    if (pid.empty() || *end != '\0' || holder.pid <= 0)
        return std::nullopt;
    // These reads go unchecked: content that ends after the time still names a holder, with these
    // fields empty.
    std::getline(lines, holder.boot);
    std::getline(lines, holder.pid_namespace);
    std::getline(lines, holder.start);
    return holder;
}

std::string lock_file_name(const std::string& file_name)
{
    return "." + file_name + ".meibo-lock";
}

bool shared_folder_protection()
{
    return protection_on;
}

void set_shared_folder_protection(bool on)
{
    protection_on = on;
}

}  // namespace store
