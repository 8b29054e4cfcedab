/*
 * Looks at the path after a refused call to tell what the refusal meant; whatever that look does
 * not explain goes to missing.
 */
#include "os/posix_refusals.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix_errors.h"

namespace store::posix {

FsResult taken_or(const std::string& path, int error)
{
    struct stat there {};
    // lstat does not follow links, so a dangling symlink counts as a taken name too.
    if ((error == EPERM || error == EACCES) && ::lstat(path.c_str(), &there) == 0)
        return failure(FsError::exists, EEXIST);
    return missing(path, error);
}

FsResult refused(const std::string& path, int error)
{
    struct stat folder {};
    struct stat file {};
    if ((error == EPERM || error == EACCES) && ::stat(directory_of(path).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && ::lstat(path.c_str(), &file) == 0 && file.st_uid != ::geteuid() &&
        folder.st_uid != ::geteuid())
        return failure(FsError::owner_only, error);
    return missing(path, error);
}

}  // namespace store::posix
