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

}  // namespace xlsx
