#pragma once

// What the Windows parts of the store share: UTF-16 paths and the causes of the system's errors.

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

#include "store/messages.h"
#include "xlsx/native_path.h"

namespace store::windows {

// A UTF-8 path as the UTF-16 path the wide (W) calls take.
inline std::wstring wide(const std::string& utf8)
{
    return xlsx::native_path(utf8).wstring();
}

// Six letters or digits that make a file's name unique in its folder, as POSIX's temporary
// names have them.
inline std::string random_suffix()
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += letters[pick(engine)];
    return suffix;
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

// The cause shown to the user for a failed write, as for the POSIX error of the same meaning.
inline std::string_view cause_of(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case disk_quota_exceeded:
        return messages::DISK_FULL;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
        return messages::WRITE_FORBIDDEN;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return messages::OPEN_IN_SPREADSHEET;
    default:
        return messages::WRITE_FAILED;
    }
}

// A file time as one number: 100-nanosecond steps since 1601.
inline std::uint64_t as_number(const FILETIME& time)
{
    return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// A file time as POSIX times are given: seconds and nanoseconds since 1970.
inline timespec as_timespec(const FILETIME& time)
{
    constexpr std::uint64_t steps_to_1970 = 116444736000000000ULL;
    const std::uint64_t steps = as_number(time) - steps_to_1970;
    return {static_cast<time_t>(steps / 10000000), static_cast<long>(steps % 10000000 * 100)};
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

}  // namespace store::windows
