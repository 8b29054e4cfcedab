#pragma once

#include <string>

#include "store/file_system.h"

// Refusals (EPERM, EACCES) that mean more than missing permissions, told apart by a look at the
// name; any other failure as `missing` tells it.
namespace store::posix {

// sshfs refuses a taken name (SFTP has no error for it): a refusal with something at `path` is the name taken.
FsResult taken_or(const std::string& path, int error);

// In a sticky folder only a file's owner (or the folder's) may remove or replace it: that refusal is owner_only.
FsResult refused(const std::string& path, int error);

}  // namespace store::posix
