#include "folder/synced_folder.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "xlsx/native_path.h"

namespace store {

namespace {

namespace fs = std::filesystem;

// The folders from `directory` up to the root.
std::vector<fs::path> folder_and_above(const std::string& directory)
{
    std::vector<fs::path> folders;
    for (fs::path p = xlsx::native_path(directory); !p.empty(); p = p.parent_path()) {
        folders.push_back(p);
        if (p == p.parent_path())
            break;
    }
    return folders;
}

}  // namespace

std::optional<SyncClient> synced_folder(FileSystem& file_system, const std::string& directory)
{
    if (file_system.has_cloud_file_attributes(directory))
        return SyncClient::onedrive;
    // One listing of each folder rather than a look for each marker: on a network share every
    // look is a round trip.
    for (const fs::path& folder : folder_and_above(directory)) {
        std::optional<SyncClient> found;
        std::vector<std::string> names;
        file_system.list(xlsx::utf8_path(folder), names);
        for (const std::string& name : names) {
            if (name == ".stfolder")
                return SyncClient::syncthing;
            if (name == ".dropbox" || name == ".dropbox.cache")
                found = SyncClient::dropbox;
            else if ((name.starts_with("._sync_") || name.starts_with(".sync_")) && name.ends_with(".db") && !found)
                found = SyncClient::nextcloud;
        }
        if (found)
            return found;
    }
    return std::nullopt;
}

namespace {

std::mutex synced_mutex;
std::map<std::string, bool> synced_folders;

}  // namespace

bool is_synced_folder(FileSystem& file_system, const std::string& directory)
{
    {
        std::lock_guard<std::mutex> lock(synced_mutex);
        if (const auto known = synced_folders.find(directory); known != synced_folders.end())
            return known->second;
    }
    const bool synced = synced_folder(file_system, directory).has_value();
    std::lock_guard<std::mutex> lock(synced_mutex);
    synced_folders[directory] = synced;
    return synced;
}

}  // namespace store
