/*
 * Gives tests throwaway directories, whole-file reads and writes, sorted directory contents and a
 * way to delete a folder that is in use. InTempDir owns a TempDir and points the process-wide
 * working directory at it, so nested ones must be undone in reverse order. Failures in setup and
 * file access throw, while the destructors swallow theirs.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <random>
#include <stdexcept>

#include "xlsx/native_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace test_support {

TempDir::TempDir()
{
    static std::mt19937_64 engine{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // A name already taken only costs one of the 100 attempts; other failures throw from
    // create_directory at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / ("meibo-test-" + std::to_string(engine() % 1000000000000ULL));
        // Made here and only here: create_directory says false when it was there already.
        if (std::filesystem::create_directory(candidate)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

InTempDir::InTempDir() : previous_(std::filesystem::current_path())
{
    std::filesystem::current_path(dir_.path());
}

InTempDir::~InTempDir()
{
    // The body runs before dir_ is destroyed, so the process has left the directory by the time
    // TempDir removes it; Windows would refuse otherwise.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    // An empty file sets the fail bit on `out` here, but str() still gives the empty string.
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path fixture(const std::string& name)
{
    return std::filesystem::path(MEIBO_FIXTURES) / name;
}

std::vector<std::filesystem::path> all_fixtures()
{
    std::vector<std::filesystem::path> files;
    // The iterator does not descend, so workbooks in subfolders such as "negative" are left out.
    for (const auto& entry : std::filesystem::directory_iterator(MEIBO_FIXTURES)) {
        if (entry.is_regular_file() && entry.path().extension() == ".xlsx")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> directory_listing(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(xlsx::utf8_path(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

bool remove_from_outside(const std::filesystem::path& folder)
{
#ifdef _WIN32
    // Wine's Linux side: a Linux program removes it, and Wine starts Linux programs.
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unix_file_name =
        reinterpret_cast<UnixFileName>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    // Windows' own kernel32.dll lacks this export, so there the answer is false.
    if (!unix_file_name)
        return false;
    char* unix_path = unix_file_name(folder.wstring().c_str());
    if (!unix_path)
        return false;
    // CreateProcessW may write into its command line, hence a modifiable string.
    std::wstring command = L"/bin/rm -rf \"" + xlsx::native_path(unix_path).wstring() + L"\"";
    ::HeapFree(::GetProcessHeap(), 0, unix_path);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Wine does not wait for a Linux program: the folder is gone when Windows no longer sees it.
    for (int i = 0; i < 1000; ++i) {
        // Polled every 10 ms up to 1000 times, so the waiting ends after about ten seconds.
        if (::GetFileAttributesW(folder.wstring().c_str()) == INVALID_FILE_ATTRIBUTES)
            return true;
        ::Sleep(10);
    }
    return false;
#else
    std::error_code ec;
    // A folder already missing sets no error and counts as removed.
    std::filesystem::remove_all(folder, ec);
    return !ec;
#endif
}

}  // namespace test_support
