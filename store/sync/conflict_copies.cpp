#include "sync/conflict_copies.h"

#include <algorithm>
#include <mutex>

#include "folder/data_file_location.h"
#include "folder/synced_folder.h"
#include "lease/lock_file.h"
#include "records/sheet_records.h"
#include "xlsx/error.h"

namespace store {

namespace {

// A workbook larger than this is not read as a copy (as the data file's own limit).
constexpr std::uint64_t largest_copy = 512ull << 20;

// How many copies of one name the folder of merged copies takes.
constexpr int max_numbered = 1000;

// The folders where conflict copies were found in this run.
std::mutex watched_mutex;
std::set<std::string> folders_with_copies;

// `name` with " (n)" put before its extension: "stem (2).ext".
std::string numbered_name(const std::string& name, int n)
{
    const std::string::size_type dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(n) + ")" + ext;
}

// Moves the file at `path` into `folder` as `name`, or, where that is taken, "stem (2).ext",
// "stem (3).ext", ...; never over anything.
bool move_into(FileSystem& fs, const std::string& path, const std::string& folder, const std::string& name)
{
    for (int n = 1; n <= max_numbered; ++n) {
        const FsResult moved = fs.rename(path, folder + "/" + (n == 1 ? name : numbered_name(name, n)), false);
        if (moved.error != FsError::exists)
            return static_cast<bool>(moved);
    }
    return false;
}

// Whether the file at `path` says what the program's lock file says: only then is a copy of the
// lock file the program's own, holding nothing, and removed. Anything else is left alone.
bool reads_as_lock_file(FileSystem& fs, const std::string& path)
{
    const CurrentFile file = read_current_file(fs, path, max_lock_file_size);
    return file.error == FsError::none && !file.too_large && parse_lock_file(file.bytes).has_value();
}

}  // namespace

bool watch_for_conflict_copies(FileSystem& file_system, const std::string& directory)
{
    {
        std::lock_guard<std::mutex> lock(watched_mutex);
        if (folders_with_copies.count(directory))
            return true;
    }
    return is_synced_folder(file_system, directory);
}

std::vector<ConflictCopy> find_conflict_copies(FileSystem& file_system)
{
    const DataFileLocation location = locate_data_file(file_system);
    const bool onedrive = file_system.has_cloud_file_attributes(location.directory) ||
                          file_system.has_cloud_file_attributes(location.path());
    const std::string lock_name = lock_file_name(location.file_name);
    std::vector<ConflictCopy> copies;
    std::vector<std::string> names;
    file_system.list(location.directory, names);
    for (const std::string& name : names) {
        const auto copy_client = conflict_copy_client(name, location.file_name, onedrive);
        const bool lock_copy = !copy_client && conflict_copy_client(name, lock_name, onedrive);
        if (!copy_client && !lock_copy)
            continue;
        const std::string path = location.directory + "/" + name;
        FileInfo info;
        if (!file_system.info(path, info) || info.kind != FileInfo::Kind::regular)
            continue;
        if (copy_client)
            copies.push_back({name, *copy_client});
        else if (reads_as_lock_file(file_system, path))
            file_system.remove(path);
    }
    std::sort(copies.begin(), copies.end(), [](const ConflictCopy& a, const ConflictCopy& b) { return a.name < b.name; });
    if (!copies.empty()) {
        std::lock_guard<std::mutex> lock(watched_mutex);
        folders_with_copies.insert(location.directory);
    }
    return copies;
}

std::vector<LoadedCopy> load_copies(FileSystem& file_system, const std::vector<ConflictCopy>& copies)
{
    const std::string directory = locate_data_file(file_system).directory;
    std::vector<LoadedCopy> loaded;
    for (const ConflictCopy& copy : copies) {
        LoadedCopy l{copy, std::nullopt, {}};
        CurrentFile file = read_current_file(file_system, directory + "/" + copy.name, largest_copy);
        if (file.error == FsError::none) {
            l.fingerprint = fingerprint_of(file.bytes);
            try {
                l.workbook = xlsx::Workbook::load_bytes(std::move(file.bytes), copy.name, sheet_starts_with_header_row);
            } catch (const xlsx::Error&) {
                // Not readable as a workbook: left where it is.
            }
        }
        loaded.push_back(std::move(l));
    }
    return loaded;
}

std::set<int> ids_in_conflict_copies(FileSystem& file_system)
{
    return ids_in_copies(load_copies(file_system, find_conflict_copies(file_system)));
}

void move_merged_copies(FileSystem& file_system, const std::vector<LoadedCopy>& copies, const MergePlan& merged,
                        MergeOutcome& outcome)
{
    const std::string directory = locate_data_file(file_system).directory;
    const std::string folder = directory + "/" + MERGED_COPIES_FOLDER;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const LoadedCopy& copy = copies[i];
        if (!copy.workbook || (i < merged.copies.size() && !merged.copies[i].this_register))
            continue;
        const std::string path = directory + "/" + copy.copy.name;
        // Replaced by the sync client since it was read: it holds records not merged yet.
        const CurrentFile now = read_current_file(file_system, path, largest_copy);
        if (now.error != FsError::none || fingerprint_of(now.bytes) != copy.fingerprint)
            continue;
        file_system.create_directory(folder);
        if (move_into(file_system, path, folder, copy.copy.name))
            outcome.moved.push_back(copy.copy.name);
    }
}

}  // namespace store
