/*
 * Reads a lock file's text for callers to parse, and turns a failed file operation into the
 * exception the store reports.
 */
#include "lease/lock_file_io.h"

#include "errors/errors.h"
#include "lease/lock_file.h"
#include "store/store_error.h"

namespace store {

std::optional<std::string> read_lock_content(FileSystem& fs, const std::string& path)
{
    std::string content;
    // Tells an oversized file from a failed read: the former still returns a string, so callers
    // learn that something occupies the name, the latter nullopt.
    bool too_large = false;
    // Read as it is, without asking for its size first: a lock file changes size only when it is
    // another's, which its content shows anyway.
    if (!fs.read(path, max_lock_file_size, content, too_large, {}, false) && !too_large)
        return std::nullopt;
    return content;
}

void throw_lock_failure(const FsResult& result, const DataFileLocation& location, const std::string& lock_path)
{
    // The path passed along is the one the cause concerns: the directory for folder troubles, the
    // lock file where that itself is in the way.
    switch (result.error) {
    case FsError::no_space:
        throw data_file_error(Step::write, Cause::disk_full, result.detail);
    case FsError::access_denied:
        throw data_file_error(Step::write, Cause::folder_not_writable, result.detail, location.directory);
    case FsError::read_only:
        throw data_file_error(Step::write, Cause::write_forbidden, result.detail);
    case FsError::folder_missing:
        throw data_file_error(Step::write, Cause::folder_missing, result.detail, location.directory);
    case FsError::owner_only:
        throw data_file_error(Step::write, Cause::lock_not_removable, result.detail, lock_path);
    case FsError::is_directory:
        throw data_file_error(Step::write, Cause::lock_not_a_file, result.detail, lock_path);
    // Errors without a cause of their own, such as in_use, end here, so that every path throws, as
    // [[noreturn]] demands.
    default:
        throw data_file_error(Step::write, Cause::lock_failed, result.detail);
    }
}

}  // namespace store
