#pragma once

#include <optional>
#include <string>

#include "store/file_system.h"

namespace store {

// Looks beside the file `file_name` in `directory` for the files spreadsheet programs keep while
// they have a document open: LibreOffice's ".~lock.<name>#" (comma-separated, the user's name in
// the second field) and the owner file "~$<name>" of other office suites (a length byte, then
// the name). A file held open so that others cannot write it (as spreadsheet programs on Windows
// hold it) is open elsewhere too. Returns the holder's name, empty when it cannot be read, or
// nullopt when the file is not open elsewhere.
std::optional<std::string> office_lock_holder(FileSystem& file_system, const std::string& directory,
                                              const std::string& file_name);

// The name of the first of those files that is there beside `file_name` in `directory`, to name
// it to the user; nullopt when there is none.
std::optional<std::string> office_lock_file_name(FileSystem& file_system, const std::string& directory,
                                                 const std::string& file_name);

}  // namespace store
