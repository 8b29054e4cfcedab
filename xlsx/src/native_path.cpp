#include "xlsx/native_path.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace xlsx {

namespace {

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool is_drive_letter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "C:\..." or "C:/..."
bool is_drive_absolute(std::wstring_view path)
{
    return path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2]);
}

// "\\server\share\...", not a device path ("\\?\...", "\\.\...").
bool is_network(std::wstring_view path)
{
    return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && path[2] != L'?' && path[2] != L'.';
}

bool is_device(std::wstring_view path)
{
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
           is_separator(path[3]);
}

// Where the share's name ends in "\\server\share\...": the root of a network path.
std::size_t share_end(std::wstring_view path)
{
    std::size_t end = 2;
    for (int names = 0; names < 2; ++names) {
        while (end < path.size() && is_separator(path[end]))
            ++end;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
    }
    return end;
}

// An extended-length path without its prefix: "\\?\C:\a" as "C:\a", "\\?\UNC\s\a" as "\\s\a".
std::wstring without_prefix(std::wstring_view path)
{
    if (!is_device(path) || path[2] != L'?')
        return std::wstring(path);
    std::wstring_view rest = path.substr(4);
    if (rest.size() >= 4 && (rest.substr(0, 3) == L"UNC" || rest.substr(0, 3) == L"unc") && is_separator(rest[3]))
        return L"\\\\" + std::wstring(rest.substr(4));
    return std::wstring(rest);
}

// The components after `root`, "." dropped and ".." taking the one before it away (never the root).
std::wstring joined_normally(const std::wstring& root, std::wstring_view rest)
{
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end]))
            ++end;
        const std::wstring_view part = rest.substr(start, end - start);
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::wstring result = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += L'\\';
        result += parts[i];
    }
    return result;
}

}  // namespace

std::wstring windows_long_path(std::wstring_view path, std::wstring_view working_directory)
{
    if (is_device(path))
        return std::wstring(path);
    // The absolute path the system would make of it.
    std::wstring absolute;
    if (is_drive_absolute(path) || is_network(path)) {
        absolute = path;
    } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == L':') {
        return std::wstring(path);  // relative to that drive's own working directory
    } else {
        const std::wstring base = without_prefix(working_directory);
        if (!is_drive_absolute(base) && !is_network(base))
            return std::wstring(path);
        if (!path.empty() && is_separator(path[0])) {
            // On the working directory's drive or share, from its root.
            absolute = base.substr(0, is_network(base) ? share_end(base) : 2);
            absolute += path;
        } else {
            absolute = base;
            absolute += L'\\';
            absolute += path;
        }
    }
    if (absolute.size() < windows_short_path_limit)
        return std::wstring(path);
    if (is_network(absolute)) {
        // \\server\share is the root, which ".." never leaves.
        const std::size_t end = share_end(absolute);
        const std::wstring root = L"\\\\?\\UNC" + joined_normally(L"\\", std::wstring_view(absolute).substr(2, end - 2)) + L"\\";
        return joined_normally(root, end < absolute.size() ? std::wstring_view(absolute).substr(end + 1) : std::wstring_view());
    }
    const std::wstring root = L"\\\\?\\" + absolute.substr(0, 2) + L"\\";
    return joined_normally(root, std::wstring_view(absolute).substr(3));
}

std::filesystem::path working_directory()
{
#ifdef _WIN32
    std::wstring directory(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
        if (length == 0)
            return {};
        if (length < directory.size()) {
            directory.resize(length);
            return std::filesystem::path(std::move(directory));
        }
        directory.resize(length);
    }
#else
    std::error_code ec;
    return std::filesystem::current_path(ec);
#endif
}

std::filesystem::path system_path(const std::filesystem::path& path)
{
#ifdef _WIN32
    // The working directory is asked for only where it matters: a relative path.
    if (path.is_absolute())
        return std::filesystem::path(windows_long_path(path.native(), {}));
    return std::filesystem::path(windows_long_path(path.native(), working_directory().native()));
#else
    return path;
#endif
}

}  // namespace xlsx
