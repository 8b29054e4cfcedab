/*
 * Wraps a file system so that one folder's latest listing is kept as a by-product of the calls
 * that pass through. Each call goes to the wrapped object with its arguments and result unchanged;
 * list() alone does more, storing a copy of the names with the time the request was sent. The
 * result has the form change_data_file takes as its `listing`.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "save/office_lock.h"
#include "store/file_system.h"

namespace store {

// The calls of `inner`, noting what a listing of the folder `directory` found and when it was sent.
class ListingNoted : public FileSystem {
public:
    // `inner` is held by reference and has to outlive this object.
    ListingNoted(FileSystem& inner, std::string directory) : inner_(inner), directory_(std::move(directory)) {}

    // Empty until the folder has been listed with success. The reference shows later listings too,
    // so a caller that needs one fixed listing copies it.
    const std::optional<FolderListing>& listing() const { return listing_; }

    LockHolder holder_here() override { return inner_.holder_here(); }
    HolderState holder_state(const LockHolder& holder) override { return inner_.holder_state(holder); }
    std::string machine_identity() override { return inner_.machine_identity(); }
    std::chrono::nanoseconds elapsed() override { return inner_.elapsed(); }
    void pause(std::chrono::milliseconds duration) override { inner_.pause(duration); }
    std::string unique_token() override { return inner_.unique_token(); }
    std::uint64_t random_number() override { return inner_.random_number(); }
    std::int64_t wall_clock_seconds() override { return inner_.wall_clock_seconds(); }
    FsResult locate(const std::string& path, std::string& directory, std::string& file_name) override
    {
        return inner_.locate(path, directory, file_name);
    }
    FsResult info(const std::string& path, FileInfo& info) override { return inner_.info(path, info); }
    FsResult read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                  const std::function<void()>& progress, bool refresh) override
    {
        return inner_.read(path, limit, bytes, too_large, progress, refresh);
    }
    FsResult create(const std::string& path, std::unique_ptr<OpenFile>& file, NewFileAccess access,
                    const std::string& replaces) override
    {
        return inner_.create(path, file, access, replaces);
    }
    FsResult check_replaceable(const std::string& path) override { return inner_.check_replaceable(path); }
    bool held_open_elsewhere(const std::string& path) override { return inner_.held_open_elsewhere(path); }
    FsResult keep_attributes(const std::string& original, OpenFile& file) override
    {
        return inner_.keep_attributes(original, file);
    }
    FsResult rename(const std::string& from, const std::string& to, bool replace) override
    {
        return inner_.rename(from, to, replace);
    }
    FsResult remove(const std::string& path) override { return inner_.remove(path); }
    FsResult create_directory(const std::string& path) override { return inner_.create_directory(path); }
    FsResult list(const std::string& directory, std::vector<std::string>& names) override
    {
        // The time is read before the call, because names that appear while the answer is under
        // way may be absent from it. A listing sent at 10 s and answered at 13 s is noted as of 10
        // s, so its age is never understated.
        const std::chrono::nanoseconds sent = inner_.elapsed();
        const FsResult listed = inner_.list(directory, names);
        // The paths are compared as plain text, so another spelling of the same folder is not
        // noted. A failed listing clears the earlier one, which might no longer hold; listings of
        // other folders leave it alone.
        if (directory == directory_)
            listing_ = listed ? std::optional<FolderListing>(FolderListing{directory, names, sent}) : std::nullopt;
        return listed;
    }
    void flush_folder(const std::string& directory) override { inner_.flush_folder(directory); }
    bool free_space(const std::string& directory, std::uint64_t& bytes) override
    {
        return inner_.free_space(directory, bytes);
    }
    bool has_cloud_file_attributes(const std::string& path) override { return inner_.has_cloud_file_attributes(path); }

private:
    // Not owned.
    FileSystem& inner_;
    std::string directory_;
    std::optional<FolderListing> listing_;
};

}  // namespace store
