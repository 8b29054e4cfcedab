#include "os/posix_identity.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace store::posix {

namespace {

std::string first_line(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "?";
    return name;
}

// This machine's boot: a holder on another boot of it is no process here.
const std::string& boot_id()
{
    static const std::string id = first_line("/proc/sys/kernel/random/boot_id");
    return id;
}

// Whether /proc shows this process's own PID namespace: a process that made a PID namespace of
// its own without mounting /proc afresh reads the outer one's, where its number is another's.
bool proc_is_ours()
{
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 && std::strtol(link, nullptr, 10) == static_cast<long>(::getpid());
}

std::string pid_namespace()
{
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

// How far this process's time namespace sets the boot clock forward, in clock ticks: /proc gives
// process starts on the reader's boot clock, so each reader takes its own offset away.
long long boot_offset_ticks()
{
    std::ifstream offsets("/proc/self/timens_offsets");
    std::string clock;
    long long seconds = 0, nanoseconds = 0;
    while (offsets >> clock >> seconds >> nanoseconds) {
        if (clock == "boottime")
            return seconds * ::sysconf(_SC_CLK_TCK) + nanoseconds * ::sysconf(_SC_CLK_TCK) / 1'000'000'000;
    }
    return 0;
}

// When the process `pid` started, in clock ticks since the machine's boot whatever the reader's
// time namespace; empty when it cannot be read.
std::string process_start(const std::string& pid)
{
    const std::string stat = first_line(("/proc/" + pid + "/stat").c_str());
    const std::string::size_type name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    // Fields 3 to 22; the 22nd is the start time.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field))
            return {};
    }
    char* end = nullptr;
    const long long ticks = std::strtoll(field.c_str(), &end, 10);
    if (field.empty() || *end != '\0')
        return {};
    return std::to_string(ticks - boot_offset_ticks());
}

}  // namespace

LockHolder holder_here()
{
    LockHolder holder{host_name(), static_cast<long>(::getpid()), boot_id(), {}, {}};
    // A number that /proc shows as another process's is judged by no one but the lease.
    if (proc_is_ours()) {
        holder.pid_namespace = pid_namespace();
        holder.start = process_start("self");
    }
    return holder;
}

HolderState holder_state(const LockHolder& holder)
{
    if (holder.host != host_name() || holder.boot.empty() || holder.boot != boot_id() ||
        holder.pid_namespace.empty() || !proc_is_ours() || holder.pid_namespace != pid_namespace())
        return HolderState::unknown;
    if (::kill(static_cast<pid_t>(holder.pid), 0) != 0 && errno == ESRCH)
        return HolderState::ended;
    const std::string start = process_start(std::to_string(holder.pid));
    if (start.empty() || holder.start.empty())
        return HolderState::unknown;
    return start == holder.start ? HolderState::running : HolderState::ended;
}

}  // namespace store::posix
