/*
 * Turns errno values into the store's FsResult: error_kind picks the category, and the failure
 * overloads add the system's text and number. missing refines ENOENT by looking at the parent
 * folder, which directory_of names.
 */
#include "os/posix_errors.h"

#include <cerrno>
#include <climits>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace store::posix {

FsError error_kind(int error)
{
    switch (error) {
    case EEXIST:
    case ENOTEMPTY:
        return FsError::exists;
    case ENOENT:
        return FsError::not_found;
    case EISDIR:
        return FsError::is_directory;
    case EACCES:
    case EPERM:
        return FsError::access_denied;
    case EROFS:
        return FsError::read_only;
    case ENOSPC:
    case EDQUOT:
        return FsError::no_space;
    case ETXTBSY:
    case EBUSY:
        return FsError::in_use;
    case ENOSYS:
    case EOPNOTSUPP:
    // fsync gives EINVAL for a descriptor that cannot be synced; PosixFile::sync takes this kind
    // as success.
    case EINVAL:
        return FsError::unsupported;
    default:
        return FsError::failed;
    }
}

FsResult failure(int error)
{
    return {error_kind(error), std::generic_category().message(error) + " (errno " + std::to_string(error) + ")"};
}

FsResult failure(FsError kind, int error)
{
    FsResult result = failure(error);
    result.error = kind;
    return result;
}

std::string directory_of(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    // "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

FsResult missing(const std::string& path, int error)
{
    struct stat status {};
    // stat replaces errno, so the check after it reads stat's own error, while `error` still holds
    // the caller's.
    if (error == ENOENT &&
        (::stat(directory_of(path).c_str(), &status) != 0 ? errno == ENOENT : status.st_nlink == 0))
        return failure(FsError::folder_missing, ENOENT);
    return failure(error);
}

std::string removed_working_directory()
{
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/cwd", target.data(), target.size());
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete and is dropped.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
        return {};
    target.resize(static_cast<std::size_t>(length));
    constexpr std::string_view suffix = " (deleted)";
    if (!target.starts_with("/") || !target.ends_with(suffix))
        return {};
    target.resize(target.size() - suffix.size());
    return target;
}

}  // namespace store::posix
