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

// The sync client whose marker is in `folder` itself. One listing of the folder rather than a
// look for each marker: on a network share every look is a round trip.
std::optional<SyncClient> marker_in(FileSystem& file_system, const fs::path& folder)
{
    std::optional<SyncClient> found;
    std::vector<std::string> names;
    const std::string path = xlsx::utf8_path(folder);
    file_system.list(path, names);
    for (const std::string& name : names) {
        if (name == ".stfolder")
            return SyncClient::syncthing;
        if (name == ".dropbox.cache") {
            found = SyncClient::dropbox;
        } else if (name == ".dropbox" && found != SyncClient::dropbox) {
            // At the root of a Dropbox folder a file; in the home folder, Dropbox's settings
            // folder, which no folder below it is synced by.
            FileInfo info;
            if (file_system.info(path + "/" + name, info) && info.kind != FileInfo::Kind::directory)
                found = SyncClient::dropbox;
        } else if ((name.starts_with("._sync_") || name.starts_with(".sync_")) && name.ends_with(".db") && !found) {
            found = SyncClient::nextcloud;
        }
    }
    return found;
}

std::mutex synced_mutex;
// What each folder looked at in this run holds of a sync client's markers.
std::map<std::string, std::optional<SyncClient>> markers_in_folders;

}  // namespace

std::optional<SyncClient> synced_folder(FileSystem& file_system, const std::string& directory)
{
    if (file_system.has_cloud_file_attributes(directory))
        return SyncClient::onedrive;
    for (const fs::path& folder : folder_and_above(directory)) {
        if (const std::optional<SyncClient> found = marker_in(file_system, folder))
            return found;
    }
    return std::nullopt;
}

bool is_synced_folder(FileSystem& file_system, const std::string& directory)
{
    if (file_system.has_cloud_file_attributes(directory))
        return true;
    for (const fs::path& folder : folder_and_above(directory)) {
        const std::string key = xlsx::utf8_path(folder);
        std::optional<std::optional<SyncClient>> known;
        {
            std::lock_guard<std::mutex> lock(synced_mutex);
            if (const auto at = markers_in_folders.find(key); at != markers_in_folders.end())
                known = at->second;
        }
        if (!known) {
            known = marker_in(file_system, folder);
            std::lock_guard<std::mutex> lock(synced_mutex);
            markers_in_folders[key] = *known;
        }
        if (*known)
            return true;
    }
    return false;
}

}  // namespace store
