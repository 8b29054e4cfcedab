#include <filesystem>

#include <winternl.h>

#include "os/system_windows.h"

// Who holds a lock file on Windows: the machine by its GUID and boot, the process by its number
// and start.
namespace store::windows {

// The machine's own GUID, made when Windows (or a Wine prefix) was set up; empty when it cannot be read.
const std::string& machine_guid()
{
    static const std::string guid = [] {
        wchar_t text[64] = {};
        DWORD size = sizeof text;
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                           RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text, &size) != ERROR_SUCCESS)
            return std::string();
        return xlsx::utf8_path(std::filesystem::path(std::wstring(text)));
    }();
    return guid;
}

namespace {

// Windows has no PID namespaces: every process of a machine is in its one process table.
constexpr const char* process_table = "windows";

std::string host_name()
{
    wchar_t name[256] = {};
    DWORD size = 255;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return "?";
    return xlsx::utf8_path(std::filesystem::path(std::wstring(name, size)));
}

// When this boot of the machine began, as the kernel keeps it, in 100-nanosecond steps since
// 1601 (under Wine, when the prefix's wineserver started); empty when it cannot be read.
std::string boot_time()
{
    using QuerySystemInformation = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    SYSTEM_TIMEOFDAY_INFORMATION time{};
    if (!query || query(SystemTimeOfDayInformation, &time, sizeof time, nullptr) < 0 || time.BootTime.QuadPart == 0)
        return {};
    return std::to_string(time.BootTime.QuadPart);
}

// The machine's own GUID, made when Windows (or a Wine prefix) was set up, and this boot of it: two
// machines of one host name are told apart by the GUID, and two that share it (one cloned from the
// other's disk, or Wine prefixes copied from one, each with a process table of its own) by the boot.
const std::string& machine_id()
{
    static const std::string id = [] {
        const std::string boot = boot_time();
        const std::string& guid = machine_guid();
        if (boot.empty() || guid.empty())
            return std::string();
        return "windows:" + guid + ":" + boot;
    }();
    return id;
}

// When `process` started, in 100-nanosecond steps since 1601; empty when it cannot be read.
std::string process_start(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    return std::to_string(as_number(created));
}

}  // namespace

LockHolder holder_here()
{
    return {host_name(), static_cast<long>(::GetCurrentProcessId()), machine_id(), process_table,
            process_start(::GetCurrentProcess())};
}

HolderState holder_state(const LockHolder& holder)
{
    if (holder.host != host_name() || machine_id().empty() || holder.boot != machine_id() ||
        holder.pid_namespace != process_table)
        return HolderState::unknown;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(holder.pid)));
    if (!process.valid())
        return ::GetLastError() == ERROR_INVALID_PARAMETER ? HolderState::ended : HolderState::unknown;
    DWORD exit_code = 0;
    if (!::GetExitCodeProcess(process.get(), &exit_code))
        return HolderState::unknown;
    if (exit_code != STILL_ACTIVE)
        return HolderState::ended;
    const std::string start = process_start(process.get());
    if (start.empty() || holder.start.empty())
        return HolderState::unknown;
    return start == holder.start ? HolderState::running : HolderState::ended;
}

}  // namespace store::windows
