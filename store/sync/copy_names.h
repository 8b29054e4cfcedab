#pragma once

#include <optional>
#include <string_view>

#include "folder/synced_folder.h"

namespace store {

// Whether `name` is a conflict copy that a sync client made of the file `file_name` ("data.xlsx"
// or the lock file beside it), and which client's. The name's stem and extension are split at
// the last dot (a leading dot belongs to the stem), and the copy keeps the extension:
//   Syncthing   <stem>.sync-conflict-<yyyymmdd>-<hhmmss>[-<device>]<ext>
//   Dropbox     <stem> (<who>'s conflicted copy <date>)<ext>, also "競合コピー" for "conflicted copy"
//   Nextcloud   <stem> (conflicted copy <date> <time>)<ext>, also ownCloud's <stem>_conflict-<date>-<time><ext>
//   OneDrive    <stem>-<PC name><ext> and <stem>-<PC name>-<n><ext>, where the PC name is a Windows
//               computer name (letters, digits and hyphens, at most 15, no lower-case letter) and
//               not only digits; only where `onedrive_folder` says that OneDrive keeps the folder
//               (on Windows, the cloud-file attributes of the folder or the data file), as such
//               names are common among files people name themselves.
std::optional<SyncClient> conflict_copy_client(std::string_view name, std::string_view file_name,
                                               bool onedrive_folder = false);

}  // namespace store
