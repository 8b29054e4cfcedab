#include "save/file_replace.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "errors/errors.h"
#include "lease/data_file_lock.h"
#include "store/store_error.h"

namespace store {

namespace {

// Written in pieces of this size, the lock kept alive between them.
constexpr std::size_t write_piece = 1 << 20;

std::string directory_of(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The cause of a failure to write or replace the file.
Cause cause_of(const FsResult& result)
{
    switch (result.error) {
    case FsError::no_space:
        return Cause::disk_full;
    case FsError::access_denied:
    case FsError::read_only:
        return Cause::write_forbidden;
    case FsError::owner_only:
        return Cause::owner_only;
    case FsError::in_use:
        return Cause::open_in_another_program;
    case FsError::not_found:
        return Cause::file_not_found;
    case FsError::is_directory:
        return Cause::is_directory;
    case FsError::not_regular:
        return Cause::not_a_regular_file;
    default:
        return Cause::write_failed;
    }
}

[[noreturn]] void fail(const std::string& directory, const FsResult& result)
{
    if (result.error == FsError::folder_missing)
        throw data_file_error(Step::write, Cause::folder_missing, result.detail, directory);
    throw data_file_error(Step::write, cause_of(result), result.detail);
}

// A write of the new file failed with `result` while `still_to_write` bytes were left. Some
// filesystems (FAT through FUSE, for one) report a full disk as another error; when the free
// space is smaller than what is left, the cause named is the full disk all the same.
[[noreturn]] void fail_writing(FileSystem& fs, const std::string& directory,
                               std::size_t still_to_write, const FsResult& result)
{
    std::uint64_t free_bytes = 0;
    if (result.error != FsError::no_space && fs.free_space(directory, free_bytes) &&
        free_bytes < std::max<std::size_t>(still_to_write, 1))
        throw data_file_error(Step::write, Cause::disk_full, result.detail);
    fail(directory, result);
}

// The new file beside the target, under a temporary name of meibo's own; removed with this object
// unless it was moved into place.
class NewFile {
public:
    // `token` names it: the lock's, whose taker removes it, else one of its own.
    NewFile(FileSystem& fs, const std::string& directory, const std::string& file_name,
            NewFileAccess access, const std::string& token, const std::string& replaces = {})
        : fs_(fs), name_(new_data_file_name({directory, file_name}, token))
    {
        const FsResult made = fs_.create(name_, file_, access, replaces);
        if (!made) {
            name_.clear();
            if (made.error == FsError::access_denied)
                throw data_file_error(Step::write, Cause::folder_not_writable, made.detail, directory);
            fail(directory, made);
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (file_)
            file_->close();
        if (!name_.empty())
            fs_.remove(name_);
    }

    OpenFile& file() { return *file_; }
    const std::string& name() const { return name_; }
    void closed() { file_.reset(); }
    void moved_into_place() { name_.clear(); }

private:
    FileSystem& fs_;
    std::string name_;
    std::unique_ptr<OpenFile> file_;
};

// Writes, flushes and closes the new file.
void write_new_file(FileSystem& fs, const std::string& directory, NewFile& file,
                    std::string_view bytes, DataFileLock* lock)
{
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, write_piece);
        if (const FsResult written = file.file().write(piece); !written)
            fail_writing(fs, directory, bytes.size(), written);
        bytes.remove_prefix(piece.size());
        if (lock)
            lock->keep_alive();
    }
    if (const FsResult synced = file.file().sync(); !synced)
        fail_writing(fs, directory, 1, synced);
    const FsResult closed = file.file().close();
    file.closed();
    if (!closed)
        fail_writing(fs, directory, 1, closed);
}

// With `loaded`, only while the file still holds that content and `lock` may replace it.
bool replace(FileSystem& fs, const std::string& path, std::string_view bytes, const ContentFingerprint* loaded,
             DataFileLock* lock)
{
    std::string directory, file_name;
    if (const FsResult located = fs.locate(path, directory, file_name); !located)
        fail(directory_of(path), located);
    const std::string target = directory + "/" + file_name;
    // A change asks whether the file may be replaced when it reads it back before the move: one
    // look for both where every call is a round trip.
    if (!loaded) {
        if (const FsResult replaceable = fs.check_replaceable(target); !replaceable)
            fail(directory, replaceable);
    }

    NewFile file(fs, directory, file_name, NewFileAccess::private_to_user,
                 lock && lock->locked() ? lock->token() : fs.unique_token(), target);
    if (const FsResult kept = fs.keep_attributes(target, file.file()); !kept)
        fail(directory, kept);
    write_new_file(fs, directory, file, bytes, lock);
    if (loaded) {
        std::string now;
        bool too_large = false;
        FsResult replaceable;
        const FsResult read = fs.read_replaceable(target, UINT64_MAX, now, too_large, replaceable, [lock] {
            if (lock)
                lock->keep_alive();
        });
        // Gone meanwhile is a change like any other: the change is made afresh, and the load names it.
        if (!replaceable && replaceable.error != FsError::not_found && replaceable.error != FsError::folder_missing)
            fail(directory, replaceable);
        if (!read || fingerprint_of(now) != *loaded)
            return false;
        if (lock && !lock->may_replace())
            return false;
    }
    if (const FsResult moved = fs.rename(file.name(), target, true); !moved) {
        // Removed meanwhile, as left behind by a copy that stopped: made afresh.
        if (loaded && moved.error == FsError::not_found) {
            FileInfo info;
            if (!fs.info(file.name(), info))
                return false;
        }
        fail(directory, moved);
    }
    file.moved_into_place();
    fs.flush_folder(directory);
    return true;
}

}  // namespace

ContentFingerprint fingerprint_of(std::string_view bytes)
{
    return {bytes.size(), std::hash<std::string_view>{}(bytes)};
}

CurrentFile read_current_file(FileSystem& file_system, const std::string& path, std::uint64_t limit,
                              const std::function<void()>& progress)
{
    CurrentFile file;
    const FsResult read = file_system.read(path, limit, file.bytes, file.too_large, progress);
    file.error = read.error;
    file.detail = read.detail;
    return file;
}

void replace_file(FileSystem& file_system, const std::string& path, std::string_view bytes)
{
    replace(file_system, path, bytes, nullptr, nullptr);
}

bool replace_file_if_unchanged(FileSystem& file_system, const std::string& path, std::string_view bytes,
                               const ContentFingerprint& loaded, DataFileLock& lock)
{
    return replace(file_system, path, bytes, &loaded, &lock);
}

void create_file(FileSystem& file_system, const std::string& path, std::string_view bytes)
{
    try {
        std::string directory, file_name;
        if (!file_system.locate(path, directory, file_name)) {
            // The working folder is gone: named as such by the failure to make the file.
            directory = directory_of(path);
            file_name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
        }
        NewFile file(file_system, directory, file_name, NewFileAccess::as_new_document,
                     file_system.unique_token());
        write_new_file(file_system, directory, file, bytes, nullptr);
        const FsResult placed = file_system.rename(file.name(), directory + "/" + file_name, false);
        // Something appeared at the name meanwhile: it is left as it is.
        if (!placed && placed.error != FsError::exists)
            fail(directory, placed);
        if (placed)
            file.moved_into_place();
        file_system.flush_folder(directory);
    } catch (const StoreError& e) {
        StoreError at_create(Step::create, e.cause(), e.detail(), e.path());
        throw at_create;
    }
}

}  // namespace store
