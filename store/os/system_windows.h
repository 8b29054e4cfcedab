#pragma once

// What the Windows parts of the store share: UTF-16 paths and the causes of the system's errors.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "store/file_system.h"
#include "xlsx/native_path.h"

namespace store::windows {

// A UTF-8 path as the UTF-16 path the wide (W) calls take.
inline std::wstring wide(const std::string& utf8)
{
    return xlsx::system_path(xlsx::native_path(utf8)).wstring();
}

// The system's own text for `error`, with its number, for the log.
inline std::string error_text(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : std::wstring();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    std::string result = "Windows error " + std::to_string(error);
    if (!message.empty())
        result += ": " + xlsx::utf8_path(std::filesystem::path(message));
    return result;
}

// Whether `error` says the file is held open by a program that lets nobody else write it.
inline bool is_in_use(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
inline constexpr DWORD disk_quota_exceeded = 1295;

// What `error` means to the store, as the POSIX error of the same meaning does.
inline FsError error_kind(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FsError::exists;
    case ERROR_FILE_NOT_FOUND:
        return FsError::not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return FsError::folder_missing;
    case ERROR_DIRECTORY:
        return FsError::is_directory;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return FsError::access_denied;
    case ERROR_WRITE_PROTECT:
        return FsError::read_only;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case disk_quota_exceeded:
        return FsError::no_space;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return FsError::in_use;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return FsError::unsupported;
    default:
        return FsError::failed;
    }
}

// A file time as one number: 100-nanosecond steps since 1601.
inline std::uint64_t as_number(const FILETIME& time)
{
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Closes a handle when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    void reset(HANDLE handle)
    {
        close();
        handle_ = handle;
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // False, with GetLastError set, when closing reported an error.
    bool close()
    {
        bool closed = true;
        if (valid())
            closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

// This process as a lock file names its holder, and whether a holder named so is still there.
LockHolder holder_here();
HolderState holder_state(const LockHolder& holder);

// The machine's GUID from its registry, the same at every boot; empty when it cannot be read.
const std::string& machine_guid();

// Whether the file or folder at `path` carries the attributes of Windows' cloud files.
bool has_cloud_file_attributes(const std::string& path);

}  // namespace store::windows
