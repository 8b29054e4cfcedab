#include "store/file_replace.h"

#include <filesystem>
#include <optional>

#include "store/store_error.h"
#include "store/system_windows.h"

namespace store {

using windows::as_timespec;
using windows::Handle;
using windows::random_suffix;
using windows::wide;

namespace {

// Every handle lets other programs read, write and rename the file meanwhile: meibo itself never
// keeps anyone out of it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void fail_with(const std::string& path, std::string_view cause, DWORD error)
{
    throw StoreError(Step::write, path + ": " + std::string(cause) + "（" + windows::error_text(error) + "）",
                     std::string(cause));
}

[[noreturn]] void fail(const std::string& path, DWORD error)
{
    fail_with(path, windows::cause_of(error), error);
}

[[noreturn]] void fail_not_regular(const std::string& path)
{
    throw StoreError(Step::write, path + ": " + messages::NOT_A_REGULAR_FILE, messages::NOT_A_REGULAR_FILE);
}

std::string directory_of(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string file_name_of(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file beside the target; closed and deleted unless it was moved into place.
class TemporaryFile {
public:
    TemporaryFile(const std::string& path, const std::string& directory, const std::string& file_name) : path_(path)
    {
        DWORD error = ERROR_FILE_EXISTS;
        for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
            name_ = directory + "/." + file_name + "." + random_suffix();
            handle_.reset(::CreateFileW(wide(name_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
            error = handle_.valid() ? ERROR_SUCCESS : ::GetLastError();
        }
        if (error == ERROR_ACCESS_DENIED) {
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(xlsx::native_path(directory), ec);
            fail_with(path, messages::folder_not_writable(ec ? directory : xlsx::utf8_path(absolute)), error);
        }
        if (error != ERROR_SUCCESS)
            fail(path, error);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        handle_.close();
        if (!moved_)
            ::DeleteFileW(wide(name_).c_str());
    }

    HANDLE handle() const { return handle_.get(); }
    const std::string& name() const { return name_; }
    void moved_into_place() { moved_ = true; }

    // Closing can report a delayed write error; the handle is gone either way.
    void close()
    {
        if (!handle_.close())
            fail(path_, ::GetLastError());
    }

private:
    const std::string& path_;
    std::string name_;
    Handle handle_;
    bool moved_ = false;
};

// A write failed with `error` while `still_to_write` bytes were left: the cause is a full disk
// also where the system names another error, when the free space is smaller than what is left.
[[noreturn]] void fail_writing(const std::string& path, const std::string& directory, std::size_t still_to_write,
                               DWORD error)
{
    ULARGE_INTEGER free_bytes{};
    if (windows::cause_of(error) != messages::DISK_FULL &&
        ::GetDiskFreeSpaceExW(wide(directory).c_str(), &free_bytes, nullptr, nullptr) &&
        free_bytes.QuadPart < std::max<std::size_t>(still_to_write, 1))
        fail_with(path, messages::DISK_FULL, error);
    fail(path, error);
}

void write_all(const std::string& path, const std::string& directory, TemporaryFile& file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 24));
        DWORD written = 0;
        if (!::WriteFile(file.handle(), bytes.data(), chunk, &written, nullptr))
            fail_writing(path, directory, bytes.size(), ::GetLastError());
        // A file on disk never accepts nothing; stop rather than loop forever.
        if (written == 0)
            fail(path, ERROR_WRITE_FAULT);
        bytes.remove_prefix(written);
    }
    if (!::FlushFileBuffers(file.handle()))
        fail_writing(path, directory, 1, ::GetLastError());
}

// Flushes the folder's entries after a rename; failures are ignored, as the new content is
// already in place.
void flush_directory(const std::string& directory)
{
    Handle folder(::CreateFileW(wide(directory).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.valid())
        ::FlushFileBuffers(folder.get());
}

// The file a symbolic link ends at, else the path itself.
std::string resolve_target(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path named = xlsx::native_path(path);
    if (!std::filesystem::is_symlink(named, ec))
        return path;
    const std::filesystem::path target = std::filesystem::canonical(named, ec);
    if (ec)
        fail(path, ERROR_FILE_NOT_FOUND);
    return xlsx::utf8_path(target);
}

// Refuses, before anything is created, a target that cannot be written: read-only (which Wine,
// and an administrator, would replace all the same), a folder, no file on disk, or held open by
// a program that lets nobody else write it.
void check_writable(const std::string& path, const std::string& target)
{
    const DWORD attributes = ::GetFileAttributesW(wide(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        fail(path, ::GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        fail_with(path, messages::WRITE_FAILED, ERROR_DIRECTORY);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        fail(path, ERROR_ACCESS_DENIED);
    Handle file(::CreateFileW(wide(target).c_str(), FILE_WRITE_DATA, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        fail(path, ::GetLastError());
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        fail_not_regular(path);
}

// Moves the finished temporary file over `target`, in one step that either happens or not.
void move_over(const std::string& path, const std::string& target, TemporaryFile& temporary)
{
    if (!::MoveFileExW(wide(temporary.name()).c_str(), wide(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        // Replacing a file another program holds open is refused as access denied.
        if (error == ERROR_ACCESS_DENIED && held_open_elsewhere(target))
            fail(path, ERROR_SHARING_VIOLATION);
        fail(path, error);
    }
    temporary.moved_into_place();
}

bool replace(const std::string& path, std::string_view bytes, const std::optional<ContentFingerprint>& loaded,
             const std::function<bool()>& still_locked)
{
    const std::string target = resolve_target(path);
    check_writable(path, target);
    const std::string directory = directory_of(target);

    TemporaryFile temporary(path, directory, file_name_of(target));
    write_all(path, directory, temporary, bytes);
    temporary.close();
    if (loaded) {
        // No atomic exchange of names here: check the lock, the file, then the lock again, and move.
        if (still_locked && !still_locked())
            return false;
        const CurrentFile now = read_current_file(target, UINT64_MAX);
        if (now.error || now.not_regular || fingerprint_of(now.bytes) != *loaded)
            return false;
        if (still_locked && !still_locked())
            return false;
    }
    move_over(path, target, temporary);
    flush_directory(directory);
    return true;
}

bool is_temporary_suffix(std::wstring_view suffix)
{
    if (suffix.size() != 6)
        return false;
    for (wchar_t c : suffix) {
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')))
            return false;
    }
    return true;
}

}  // namespace

void replace_file(const std::string& path, std::string_view bytes)
{
    replace(path, bytes, std::nullopt, {});
}

bool replace_file_if_unchanged(const std::string& path, std::string_view bytes, const ContentFingerprint& loaded,
                               const std::function<bool()>& still_locked)
{
    return replace(path, bytes, loaded, still_locked);
}

bool held_open_elsewhere(const std::string& path)
{
    Handle file(::CreateFileW(wide(path).c_str(), FILE_WRITE_DATA, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return !file.valid() && windows::is_in_use(::GetLastError());
}

CurrentFile read_current_file(const std::string& path, std::uint64_t limit)
{
    CurrentFile file;
    Handle handle(::CreateFileW(wide(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        file.error = static_cast<int>(::GetLastError());
        return file;
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
        file.not_regular = true;
        return file;
    }
    // To the end, whatever size was reported.
    std::string buffer(1 << 16, '\0');
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            file.error = static_cast<int>(::GetLastError());
            return file;
        }
        if (n == 0)
            break;
        if (file.bytes.size() + n > limit) {
            file.too_large = true;
            file.bytes.clear();
            return file;
        }
        file.bytes.append(buffer.data(), n);
    }
    return file;
}

void remove_leftover_files(const std::string& directory, const std::string& prefix, const timespec& before)
{
    WIN32_FIND_DATAW found{};
    const std::wstring folder = wide(directory) + L"\\";
    HANDLE search = ::FindFirstFileExW((folder + wide(prefix) + L"*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const std::size_t prefix_length = wide(prefix).size();
    do {
        const std::wstring_view name = found.cFileName;
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (name.size() < prefix_length || !is_temporary_suffix(name.substr(prefix_length)))
            continue;
        // Windows renames no old file to such a name, so the last write tells its age.
        const timespec written = as_timespec(found.ftLastWriteTime);
        if (written.tv_sec < before.tv_sec || (written.tv_sec == before.tv_sec && written.tv_nsec < before.tv_nsec))
            ::DeleteFileW((folder + std::wstring(name)).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

void create_file(const std::string& path, std::string_view bytes)
{
    try {
        const std::string directory = directory_of(path);
        TemporaryFile temporary(path, directory, file_name_of(path));
        write_all(path, directory, temporary, bytes);
        temporary.close();
        // Without MOVEFILE_REPLACE_EXISTING the move never replaces what is there meanwhile.
        if (!::MoveFileExW(wide(temporary.name()).c_str(), wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                return;
            fail(path, error);
        }
        temporary.moved_into_place();
        flush_directory(directory);
    } catch (const StoreError& e) {
        throw StoreError(Step::create, e.what(), e.cause());
    }
}

}  // namespace store
