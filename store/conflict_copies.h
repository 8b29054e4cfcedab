#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/record_store.h"

// A register kept in a folder that a sync client copies between PCs. When two PCs save before
// either has the other's change, the client keeps one version as the file and puts the other
// beside it under a name of its own: a conflict copy. Its records are merged back by their IDs.
namespace store {

// The sync clients whose folders and conflict copies are known.
enum class SyncClient { syncthing, dropbox, nextcloud, onedrive };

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

// The sync client that keeps `directory` in step with other PCs, where that can be told: a
// marker at the root of the synced folder (Syncthing's ".stfolder", Dropbox's ".dropbox" and
// ".dropbox.cache", the sync journal "._sync_*.db" or ".sync_*.db" of Nextcloud and ownCloud) in
// the folder or one above it, or, on Windows, OneDrive's cloud-file attributes on the folder.
std::optional<SyncClient> synced_folder(const std::string& directory);

// Whether a sync client keeps `directory`, told once a run for each folder: the markers are
// looked for in the folders above too, which on a network share takes time.
bool is_synced_folder(const std::string& directory);

// Whether conflict copies are looked for beside the data file in `directory` before an action:
// in a folder a sync client keeps, or where copies were found earlier in this run. (Other folders
// are looked at once, at start: a network share, where each look takes round trips, holds none.)
bool watch_for_conflict_copies(const std::string& directory);

// A conflict copy of the data file, by its name in the data file's folder.
struct ConflictCopy {
    std::string name;
    SyncClient client = SyncClient::syncthing;
};

// The conflict copies of the data file beside it, in name order (for Syncthing's names, the order
// they were made in). Removes the conflict copies of the lock file on the way: a lock file is
// only ever the program's own, and a copy of one holds nothing.
std::vector<ConflictCopy> find_conflict_copies();

// The IDs that the records of the conflict copies beside the data file carry. A copy that cannot
// be read adds none.
std::set<int> ids_in_conflict_copies();

// The folder, beside the data file, that merged copies are moved into, unchanged.
inline constexpr const char* MERGED_COPIES_FOLDER = "取り込み済みの競合コピー";

// How a record that a copy holds otherwise than the file is merged.
enum class MergeChoice {
    keep_file,  // the file's version stays, the copy's is left out
    take_copy,  // the file's row takes the copy's version
    keep_both,  // the file's version stays, the copy's is added under a new ID
};

// A record under an ID the file holds too, but otherwise: the file's version (the first row with
// the ID, as search finds it) and the copy's.
struct CopyConflict {
    std::string copy_name;
    record in_file;
    record in_copy;
    bool other_person = false;  // is_other_person(in_file, in_copy)
    int new_id = 0;             // the ID the copy's version gets where both are kept
    // Another person: both are kept; the same person in another version: the file's stays.
    MergeChoice choice = MergeChoice::keep_file;
};

// What a copy adds to the file, copies before it counted in.
struct CopySummary {
    std::string name;
    bool readable = true;
    int added = 0;      // records under IDs the file lacks, added as they are
    int conflicts = 0;  // records under IDs the file holds otherwise
};

struct MergePlan {
    std::vector<CopySummary> copies;
    std::vector<CopyConflict> conflicts;
};

// Asked once, with the copies found and what merging them would do; sets each conflict's choice
// and returns whether to merge. Called while the store holds no lock.
using ConfirmMerge = std::function<bool(MergePlan& plan)>;

// A record of a copy that was added under a new ID, as the ID it had was another person's.
struct RenumberedRecord {
    std::string copy_id;  // as the copy shows it
    int new_id = 0;
    std::string name;
};

struct MergeOutcome {
    bool asked = false;   // there were copies, and `confirm` was asked
    bool merged = false;  // the user said to merge, and the file holds the copies' records
    int added = 0;        // records added, new IDs included
    int changed = 0;      // rows that took a copy's version
    std::vector<RenumberedRecord> renumbered;
    std::vector<std::string> moved;  // the copies moved into MERGED_COPIES_FOLDER
};

// Merges the conflict copies beside the data file into it, record by record, once `confirm`
// says so: a record whose ID the file lacks is added as it is; one under an ID the file holds
// otherwise is merged as its choice says. A copy that the file's records already cover adds
// nothing. Once the file is saved, every copy merged is moved into MERGED_COPIES_FOLDER (never
// deleted, never overwriting), unless it changed meanwhile: that one stays for the next time.
// A copy that cannot be read stays where it is. `confirm_save` is asked as for any change.
// Throws StoreError as a change does.
MergeOutcome merge_conflict_copies(const ConfirmMerge& confirm, const ConfirmSave& confirm_save = {});

// Each conflict with its choice left as it is: what the user gets by saying yes to everything.
bool merge_with_defaults(MergePlan& plan);

}  // namespace store
