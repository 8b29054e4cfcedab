#pragma once

#include <string>

#include "store/file_system.h"

// What the errors of POSIX calls tell the store: errno as an FsError, with the system's own text.
namespace store::posix {

FsError error_kind(int error);

// `error` as its FsError, with the system's text and number for the log.
FsResult failure(int error);
// `error`'s text and number, told as `kind`.
FsResult failure(FsError kind, int error);

// The folder a name at `path` is in: "." for a bare name, "/" for one at the root.
std::string directory_of(const std::string& path);

// ENOENT from a call on a name in `path`'s folder: the folder itself may be gone (a folder that
// was removed while it was the working directory still answers, with no links left to it).
FsResult missing(const std::string& path, int error);

// The path the working directory had before it was removed, as Linux tells it ("… (deleted)");
// empty where it is not to be told so.
std::string removed_working_directory();

}  // namespace store::posix
