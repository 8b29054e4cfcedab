#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "store/file_system.h"

namespace test_support {

// The calls of a FileSystem that a fault can be put into.
enum class Call { create, write, rewrite, sync, close, read, info, check_replaceable, keep_attributes, rename, remove, list,
                  flush_folder, create_directory };

// The operating system's calls, but for those `fault` answers: it is asked before each call with
// the call and its path (for a rename, the path moved to; for a file's own calls, its path) and
// returns the failure to report instead of making the call, or nullopt to make it.
class FaultyFileSystem : public store::FileSystem {
public:
    using Fault = std::function<std::optional<store::FsResult>(Call call, const std::string& path)>;

    explicit FaultyFileSystem(Fault fault, store::FileSystem& inner = store::system_file_system());

    store::LockHolder holder_here() override { return inner_.holder_here(); }
    store::HolderState holder_state(const store::LockHolder& holder) override { return inner_.holder_state(holder); }
    std::chrono::nanoseconds elapsed() override { return inner_.elapsed(); }
    void pause(std::chrono::milliseconds duration) override { inner_.pause(duration); }
    std::string unique_token() override { return inner_.unique_token(); }
    std::uint64_t random_number() override { return inner_.random_number(); }
    std::int64_t wall_clock_seconds() override { return inner_.wall_clock_seconds(); }
    store::FsResult locate(const std::string& path, std::string& directory, std::string& file_name) override
    {
        return inner_.locate(path, directory, file_name);
    }
    store::FsResult info(const std::string& path, store::FileInfo& info) override;
    store::FsResult read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                         const std::function<void()>& progress, bool refresh) override;
    store::FsResult create(const std::string& path, std::unique_ptr<store::OpenFile>& file,
                           store::NewFileAccess access, const std::string& replaces) override;
    store::FsResult check_replaceable(const std::string& path) override;
    bool held_open_elsewhere(const std::string& path) override { return inner_.held_open_elsewhere(path); }
    store::FsResult keep_attributes(const std::string& original, store::OpenFile& file) override;
    store::FsResult rename(const std::string& from, const std::string& to, bool replace) override;
    store::FsResult remove(const std::string& path) override;
    store::FsResult create_directory(const std::string& path) override;
    store::FsResult list(const std::string& directory, std::vector<std::string>& names) override;
    void flush_folder(const std::string& directory) override
    {
        if (!fault_ || !fault_(Call::flush_folder, directory))
            inner_.flush_folder(directory);
    }
    bool free_space(const std::string& directory, std::uint64_t& bytes) override
    {
        if (free_bytes) {
            bytes = *free_bytes;
            return true;
        }
        return inner_.free_space(directory, bytes);
    }
    bool has_cloud_file_attributes(const std::string& path) override { return inner_.has_cloud_file_attributes(path); }

    // The free space to report instead of the disk's, when set.
    std::optional<std::uint64_t> free_bytes;

private:
    Fault fault_;
    store::FileSystem& inner_;
};

// A machine that neither takes the lock (its filesystem, it says, makes no such files, when
// `without_lock`) nor sees a change made since it loaded the data file: each second read of the
// data file answers what the first read did, as the check before the file is replaced makes it.
// What the lock and the check prevent, shown by their absence.
class UncheckedFileSystem : public FaultyFileSystem {
public:
    explicit UncheckedFileSystem(Fault fault = {}, bool without_lock = false);
    store::FsResult read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                         const std::function<void()>& progress, bool refresh) override;

private:
    std::optional<std::string> loaded_;
};

// A failure of the kind `error`, with a detail naming it for the log.
store::FsResult fails_with(store::FsError error);

// Whether `path` names meibo's temporary file of the data file (and not the data file itself,
// nor the lock file).
bool is_new_data_file(const std::string& path);
// Whether `path` names the lock file.
bool is_lock_file(const std::string& path);

}  // namespace test_support
