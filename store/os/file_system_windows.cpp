#include "store/file_system.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>

#include <winternl.h>

#include "os/system_windows.h"

namespace store {

using windows::as_number;
using windows::error_kind;
using windows::Handle;
using windows::wide;

namespace {

// Every handle meibo opens lets other programs read, write, rename and delete the file
// meanwhile, but for the new files it writes, which others may read, rename and delete.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD share_new = FILE_SHARE_READ | FILE_SHARE_DELETE;

FsResult failure(DWORD error)
{
    return {error_kind(error), windows::error_text(error)};
}

FsResult failure(FsError kind, DWORD error)
{
    return {kind, windows::error_text(error)};
}

std::string file_name_of(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What is at `path`: its attributes, or the error of asking.
DWORD attributes_of(const std::string& path, DWORD& error)
{
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
    return attributes;
}

std::string directory_of(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash + (slash == 0 || path[slash - 1] == ':'));
}

// A name that is not there: the folder it is in may be gone itself (deleted from another machine,
// a network share cut off), which is what the user is to be told.
FsResult missing(const std::string& path, DWORD error)
{
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        return failure(error);
    DWORD folder_error = ERROR_SUCCESS;
    const DWORD attributes = attributes_of(directory_of(path), folder_error);
    const bool folder_gone = attributes == INVALID_FILE_ATTRIBUTES
                                 ? error_kind(folder_error) == FsError::not_found ||
                                       error_kind(folder_error) == FsError::folder_missing
                                 : !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    return folder_gone ? failure(FsError::folder_missing, error) : failure(error);
}

// Nanoseconds since 1970 of a file time.
std::int64_t nanoseconds(const FILETIME& time)
{
    constexpr std::uint64_t steps_to_1970 = 116444736000000000ULL;
    return static_cast<std::int64_t>(as_number(time) - steps_to_1970) * 100;
}

class WindowsFile : public OpenFile {
public:
    explicit WindowsFile(HANDLE handle) : handle_(handle) {}

    FsResult write(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 24));
            DWORD written = 0;
            if (!::WriteFile(handle_.get(), bytes.data(), chunk, &written, nullptr))
                return failure(::GetLastError());
            // A file on disk never accepts nothing; stop rather than loop forever.
            if (written == 0)
                return failure(ERROR_WRITE_FAULT);
            bytes.remove_prefix(written);
        }
        return {};
    }
    FsResult rewrite(std::string_view bytes) override
    {
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN))
            return failure(::GetLastError());
        return write(bytes);
    }
    FsResult sync() override
    {
        if (!::FlushFileBuffers(handle_.get()) && error_kind(::GetLastError()) != FsError::unsupported)
            return failure(::GetLastError());
        return {};
    }
    FsResult info(FileInfo& info) override
    {
        BY_HANDLE_FILE_INFORMATION status{};
        if (!::GetFileInformationByHandle(handle_.get(), &status))
            return failure(::GetLastError());
        info.kind = FileInfo::Kind::regular;
        info.size = static_cast<std::uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow;
        info.modified_ns = nanoseconds(status.ftLastWriteTime);
        info.identity = std::to_string(status.dwVolumeSerialNumber) + ":" +
                        std::to_string(static_cast<std::uint64_t>(status.nFileIndexHigh) << 32 | status.nFileIndexLow);
        return {};
    }
    FsResult close() override
    {
        if (!handle_.close())
            return failure(::GetLastError());
        return {};
    }

private:
    Handle handle_;
};

class WindowsFileSystem : public FileSystem {
public:
    LockHolder holder_here() override { return windows::holder_here(); }
    HolderState holder_state(const LockHolder& holder) override { return windows::holder_state(holder); }
    std::string machine_identity() override { return windows::machine_guid(); }

    std::chrono::nanoseconds elapsed() override
    {
        // Counts the time the machine sleeps, too.
        return std::chrono::milliseconds(::GetTickCount64());
    }

    void pause(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }

    std::string unique_token() override
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random_number()));
        return text;
    }

    std::uint64_t random_number() override
    {
        static std::mutex engine_mutex;
        static std::mt19937_64 engine{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}() ^
                                      ::GetCurrentProcessId() ^ ::GetTickCount64()};
        std::lock_guard<std::mutex> lock(engine_mutex);
        return engine();
    }

    std::int64_t wall_clock_seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

    FsResult locate(const std::string& path, std::string& directory, std::string& file_name) override
    {
        std::error_code ec;
        std::filesystem::path file = xlsx::native_path(path);
        // Nothing to be told there (a folder that is gone, say) is no link either.
        std::error_code link_ec;
        if (std::filesystem::is_symlink(xlsx::system_path(file), link_ec))
            file = std::filesystem::weakly_canonical(file, ec);
        else
            file = xlsx::working_directory() / file;
        if (ec || !file.is_absolute())
            return {FsError::folder_missing, ec ? ec.message() : "no working directory"};
        directory = xlsx::utf8_path(file.parent_path());
        file_name = xlsx::utf8_path(file.filename());
        return {};
    }

    FsResult info(const std::string& path, FileInfo& info) override
    {
        info = {};
        WIN32_FILE_ATTRIBUTE_DATA status{};
        if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &status))
            return failure(::GetLastError());
        info.kind = status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY       ? FileInfo::Kind::directory
                    : status.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? FileInfo::Kind::other
                                                                              : FileInfo::Kind::regular;
        info.size = static_cast<std::uint64_t>(status.nFileSizeHigh) << 32 | status.nFileSizeLow;
        info.modified_ns = nanoseconds(status.ftLastWriteTime);
        return {};
    }

    FsResult read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                  const std::function<void()>& progress, bool) override
    {
        bytes.clear();
        too_large = false;
        Handle handle(::CreateFileW(wide(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle.valid()) {
            const DWORD error = ::GetLastError();
            DWORD ignored = 0;
            // A folder cannot be opened as a file: it is refused as access denied.
            if (error == ERROR_ACCESS_DENIED && attributes_of(path, ignored) != INVALID_FILE_ATTRIBUTES &&
                (attributes_of(path, ignored) & FILE_ATTRIBUTE_DIRECTORY))
                return failure(FsError::is_directory, ERROR_DIRECTORY);
            return missing(path, error);
        }
        if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
            return {FsError::not_regular, "not a file on disk"};
        // To the end, whatever size was reported.
        std::string buffer(1 << 16, '\0');
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
                return failure(::GetLastError());
            if (n == 0)
                return {};
            if (bytes.size() + n > limit) {
                too_large = true;
                bytes.clear();
                return {FsError::failed, "larger than " + std::to_string(limit) + " bytes"};
            }
            bytes.append(buffer.data(), n);
            if (progress)
                progress();
        }
    }

    FsResult create(const std::string& path, std::unique_ptr<OpenFile>& file, NewFileAccess, const std::string&) override
    {
        // Hidden where its leading dot hides it on other systems: meibo's own files.
        const DWORD attributes = file_name_of(path).starts_with(".") ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
        HANDLE made = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share_new, nullptr, CREATE_NEW,
                                    attributes, nullptr);
        if (made == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            DWORD there = ERROR_SUCCESS;
            // A file being deleted this moment refuses to be made as well: only a folder that
            // refuses every new file is one the user may not write in.
            if (error == ERROR_ACCESS_DENIED &&
                (attributes_of(path, there) != INVALID_FILE_ATTRIBUTES || there == ERROR_ACCESS_DENIED ||
                 windows::is_in_use(there)))
                return failure(FsError::in_use, error);
            return missing(path, error);
        }
        file = std::make_unique<WindowsFile>(made);
        return {};
    }

    FsResult check_replaceable(const std::string& path) override
    {
        DWORD error = ERROR_SUCCESS;
        const DWORD attributes = attributes_of(path, error);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return missing(path, error);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return failure(FsError::is_directory, ERROR_DIRECTORY);
        // Read-only: never replaced, though Wine, and an administrator, would replace it.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return failure(FsError::read_only, ERROR_ACCESS_DENIED);
        // What a replace needs: to write it and to delete it, which a program holding it open
        // without sharing deletion refuses.
        Handle file(::CreateFileW(wide(path).c_str(), FILE_WRITE_DATA | DELETE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid())
            return failure(::GetLastError());
        if (::GetFileType(file.get()) != FILE_TYPE_DISK)
            return {FsError::not_regular, "not a file on disk"};
        return {};
    }

    bool held_open_elsewhere(const std::string& path) override
    {
        Handle file(::CreateFileW(wide(path).c_str(), FILE_WRITE_DATA | DELETE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        return !file.valid() && windows::is_in_use(::GetLastError());
    }

    // Whether this user may delete the file at `path`, which is no read-only file: where Windows
    // then refused to replace it, a program has it open.
    bool open_but_deletable(const std::string& path)
    {
        DWORD error = ERROR_SUCCESS;
        const DWORD attributes = attributes_of(path, error);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            return false;
        Handle file(::CreateFileW(wide(path).c_str(), DELETE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.valid();
    }

    FsResult keep_attributes(const std::string&, OpenFile&) override
    {
        // The new file takes the folder's access rights, as any new file there does.
        return {};
    }

    FsResult rename(const std::string& from, const std::string& to, bool replace) override
    {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (::MoveFileExW(wide(from).c_str(), wide(to).c_str(), flags))
            return {};
        const DWORD error = ::GetLastError();
        // Replacing or moving a file another program holds open is refused as access denied: by
        // the sharing it allows, or, where it lets others delete the file, by Windows itself, which
        // replaces no file that is open. Refused permissions refuse the look for deleting as well.
        if (error == ERROR_ACCESS_DENIED &&
            (held_open_elsewhere(to) || held_open_elsewhere(from) || (replace && open_but_deletable(to))))
            return failure(FsError::in_use, ERROR_SHARING_VIOLATION);
        return missing(from, error);
    }

    FsResult remove(const std::string& path) override
    {
        if (::DeleteFileW(wide(path).c_str()))
            return {};
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED && held_open_elsewhere(path))
            return failure(FsError::in_use, ERROR_SHARING_VIOLATION);
        return missing(path, error);
    }

    FsResult create_directory(const std::string& path) override
    {
        if (::CreateDirectoryW(wide(path).c_str(), nullptr))
            return {};
        const DWORD error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS)
            return failure(FsError::exists, error);
        return missing(path, error);
    }

    FsResult list(const std::string& directory, std::vector<std::string>& names) override
    {
        names.clear();
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileExW((wide(directory) + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE)
            return failure(::GetLastError());
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                names.push_back(xlsx::utf8_path(std::filesystem::path(name)));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return {};
    }

    void flush_folder(const std::string& directory) override
    {
        Handle folder(::CreateFileW(wide(directory).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (folder.valid())
            ::FlushFileBuffers(folder.get());
    }

    bool free_space(const std::string& directory, std::uint64_t& bytes) override
    {
        ULARGE_INTEGER free_bytes{};
        if (!::GetDiskFreeSpaceExW(wide(directory).c_str(), &free_bytes, nullptr, nullptr))
            return false;
        bytes = free_bytes.QuadPart;
        return true;
    }

    bool has_cloud_file_attributes(const std::string& path) override { return windows::has_cloud_file_attributes(path); }
};

}  // namespace

FileSystem& system_file_system()
{
    static WindowsFileSystem file_system;
    return file_system;
}

}  // namespace store
