/*
 * Builds and recognises the names of files kept beside the data file, and finds that file's
 * folder. Names are plain concatenation; only locate_data_file calls the file system. What
 * temporary_name joins, is_temporary_name takes apart, so both depend on the same marker.
 */
#include "folder/data_file_location.h"

#include <algorithm>

#include "store/record.h"

namespace store {

namespace {

constexpr const char* temporary_marker = ".meibo-tmp-";
constexpr std::size_t token_length = 16;

}  // namespace

std::string lock_file_name(const std::string& file_name)
{
    return "." + file_name + ".meibo-lock";
}

std::string temporary_name(const std::string& prefix, const std::string& token)
{
    return prefix + temporary_marker + token;
}

bool is_token(std::string_view token)
{
    // Uppercase A to F is refused.
    return token.size() == token_length &&
           std::all_of(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_temporary_name(std::string_view name, std::string_view prefix)
{
    const std::string_view marker = temporary_marker;
    // The size test comes first so that no substr starts past the end. is_token gets the whole
    // remainder, so a name with anything after the sixteen digits is refused.
    return name.size() > prefix.size() + marker.size() && name.starts_with(prefix) &&
           name.substr(prefix.size(), marker.size()) == marker && is_token(name.substr(prefix.size() + marker.size()));
}

std::string successor_prefix(const std::string& lock_file_name)
{
    return lock_file_name + "-next";
}

std::string line_head_name(const std::string& lock_path)
{
    return lock_path + "-next";
}

std::string successor_name(const std::string& lock_path, const std::string& token)
{
    return temporary_name(successor_prefix(lock_path), token);
}

std::string new_data_file_name(const DataFileLocation& location, const std::string& token)
{
    return location.directory + "/" + temporary_name("." + location.file_name, token);
}

DataFileLocation locate_data_file(FileSystem& file_system)
{
    DataFileLocation location;
    if (!file_system.locate(EXCEL_FILE, location.directory, location.file_name)) {
        // On failure both fields are replaced, whatever the call left in them; the folder is then
        // relative.
        location.directory = ".";
        location.file_name = EXCEL_FILE;
    }
    return location;
}

}  // namespace store
