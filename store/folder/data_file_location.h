#pragma once

#include <string>
#include <string_view>

#include "store/file_system.h"

// Where the data file is, and the names of the files meibo keeps beside it.
namespace store {

// Where the data file really is: the folder and name of the file that a chain of symbolic
// links at EXCEL_FILE ends at; the working directory and EXCEL_FILE when nothing is there.
struct DataFileLocation {
    std::string directory;  // absolute
    std::string file_name;
    std::string path() const { return directory + "/" + file_name; }
};
DataFileLocation locate_data_file(FileSystem& file_system);

// The lock file kept beside the data file called `file_name` while a change is made.
std::string lock_file_name(const std::string& file_name);

// The files meibo makes for a moment beside the data file (a save's new content, a lock file moved
// aside, a file that tells the file server's time) are named `prefix` + ".meibo-tmp-" and sixteen
// hexadecimal digits: a name no user gives a file of their own. Only such files are ever removed as
// left behind.
std::string temporary_name(const std::string& prefix, const std::string& token);
bool is_temporary_name(std::string_view name, std::string_view prefix);
bool is_token(std::string_view token);

// Copies waiting for the lock stand in line. The one at the head has its place in the file of
// this name beside the lock file, holding the lock it is to have: the holder lets go of its lock
// by moving that file onto the lock file's name. Each other waiting copy has its place in a file
// naming the copy before it (`token`), made exclusively, so the file server, not anyone's clock,
// decides who comes next; it moves up to the head when that copy has left it.
std::string line_head_name(const std::string& lock_path);
std::string successor_name(const std::string& lock_path, const std::string& token);
// The prefix of the followers' names (after the folder), for `is_temporary_name`.
std::string successor_prefix(const std::string& lock_file_name);

// The new content of a save made under the holding `token` is written to this file beside the
// data file before it is moved into place. A copy that takes a lock over removes the file of the
// holding it took over, so that a holder stopped on its way to the move can never overwrite
// what is saved after it.
std::string new_data_file_name(const DataFileLocation& location, const std::string& token);

}  // namespace store
