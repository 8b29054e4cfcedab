#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "store/file_system.h"

namespace store {

// The names in the data file's folder as a listing of it found them, and when it was sent: made at
// the start of an action (the look for conflict copies), it tells which lock files of spreadsheet
// programs there are to read, without a look at each name.
struct FolderListing {
    std::string directory;
    std::vector<std::string> names;
    std::chrono::nanoseconds sent{0};
};

// How old a listing may be, on this copy's clock, to stand for the folder as it is now: the few
// round trips from an action's start to its save over a slow link.
inline constexpr std::chrono::seconds listing_fresh_for{10};

// Looks beside the file `file_name` in `directory` for the files spreadsheet programs keep while
// they have a document open: LibreOffice's ".~lock.<name>#" (comma-separated, the user's name in
// the second field) and the owner file "~$<name>" of other office suites (a length byte, then
// the name). A file held open so that others cannot write it (as spreadsheet programs on Windows
// hold it) is open elsewhere too. Returns the holder's name, empty when it cannot be read, or
// nullopt when the file is not open elsewhere. With a `listing` of `directory` fresh enough, only
// the lock files it names are read.
std::optional<std::string> office_lock_holder(FileSystem& file_system, const std::string& directory,
                                              const std::string& file_name, const FolderListing* listing = nullptr);

// The name of the first of those files that is there beside `file_name` in `directory`, to name
// it to the user; nullopt when there is none.
std::optional<std::string> office_lock_file_name(FileSystem& file_system, const std::string& directory,
                                                 const std::string& file_name);

}  // namespace store
