#pragma once

#include <optional>
#include <string>

#include "store/file_system.h"

// Whether a sync client copies the data file's folder between PCs.
namespace store {

// The sync clients whose folders and conflict copies are known.
enum class SyncClient { syncthing, dropbox, nextcloud, onedrive };

// The sync client that keeps `directory` in step with other PCs, where that can be told: a
// marker at the root of the synced folder (Syncthing's ".stfolder", Dropbox's ".dropbox.cache" and
// its file ".dropbox" (a folder of that name is Dropbox's settings in the home folder), the sync
// journal "._sync_*.db" or ".sync_*.db" of Nextcloud and ownCloud) in the folder or one above it,
// or, on Windows, OneDrive's cloud-file attributes on the folder.
std::optional<SyncClient> synced_folder(FileSystem& file_system, const std::string& directory);

// Whether a sync client keeps `directory`, each folder up to the root looked at once a run: on a
// network share every look takes time.
bool is_synced_folder(FileSystem& file_system, const std::string& directory);

}  // namespace store
