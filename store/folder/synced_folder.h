#pragma once

#include <optional>
#include <string>

#include "store/file_system.h"

// Whether a sync client copies the data file's folder between PCs.
namespace store {

// The sync clients whose folders and conflict copies are known.
enum class SyncClient { syncthing, dropbox, nextcloud, onedrive };

// The sync client that keeps `directory` in step with other PCs, where that can be told: a
// marker at the root of the synced folder (Syncthing's ".stfolder", Dropbox's ".dropbox" and
// ".dropbox.cache", the sync journal "._sync_*.db" or ".sync_*.db" of Nextcloud and ownCloud) in
// the folder or one above it, or, on Windows, OneDrive's cloud-file attributes on the folder.
std::optional<SyncClient> synced_folder(FileSystem& file_system, const std::string& directory);

// Whether a sync client keeps `directory`, told once a run for each folder: the markers are
// looked for in the folders above too, which on a network share takes time.
bool is_synced_folder(FileSystem& file_system, const std::string& directory);

}  // namespace store
