#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace xlsx {

// A path kept as UTF-8 text, as the system's own path type: on Windows that is UTF-16, which a
// narrow path would reach through the ANSI code page instead, garbling any name outside it.
inline std::filesystem::path native_path(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The system's path as UTF-8 text.
inline std::string utf8_path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The longest Windows path (in UTF-16 units) that every Windows call takes as it is: a folder
// that CreateDirectory is to make must leave room for an 8.3 file name in it, so the limit is
// MAX_PATH (260) less 12. A longer one needs the extended-length form.
inline constexpr std::size_t windows_short_path_limit = 248;

// `path`, a Windows path, as a call of the system takes it however long it is: as it is when it is
// short enough, else made absolute against `working_directory`, its "." and ".." resolved, its
// separators backslashes, and given the prefix \\?\ (\\?\UNC\ for a network path), which lifts the
// old limit of 260 characters without the system's long-path setting. Drive-relative paths such
// as "C:name", and device paths, are left as they are.
std::wstring windows_long_path(std::wstring_view path, std::wstring_view working_directory);

// The working directory, however long (the C++ library's own current_path fails on Windows past
// 260 characters); empty when it cannot be told.
std::filesystem::path working_directory();

// The path as the system's own file calls (CreateFileW and the like) are to take it: on Windows,
// windows_long_path of it against the working directory; elsewhere the path itself. Not for the C++
// library's filesystem functions, which on Windows do not all take the \\?\ form.
std::filesystem::path system_path(const std::filesystem::path& path);

}  // namespace xlsx
