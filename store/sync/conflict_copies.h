#pragma once

#include <set>
#include <string>
#include <vector>

#include "store/file_system.h"
#include "store/questions.h"
#include "sync/copy_plan.h"

// A register kept in a folder that a sync client copies between PCs. When two PCs save before
// either has the other's change, the client keeps one version as the file and puts the other
// beside it under a name of its own: a conflict copy. Its records are merged back by their IDs.
// These are the copies as files in the data file's folder.
namespace store {

// Whether conflict copies are looked for beside the data file in `directory` before an action:
// in a folder a sync client keeps, or where copies were found earlier in this run. (Other folders
// are looked at once, at start: a network share, where each look takes round trips, holds none.)
bool watch_for_conflict_copies(FileSystem& file_system, const std::string& directory);

// The conflict copies of the data file beside it, in name order (for Syncthing's names, the order
// they were made in). Removes the conflict copies of the lock file that read as the program's lock
// file on the way: such a copy holds nothing. A file that only has such a name is left alone.
std::vector<ConflictCopy> find_conflict_copies(FileSystem& file_system);

// Reads the copies from the data file's folder.
std::vector<LoadedCopy> load_copies(FileSystem& file_system, const std::vector<ConflictCopy>& copies);

// The IDs that the records of the conflict copies beside the data file carry. A copy that cannot
// be read adds none.
std::set<int> ids_in_conflict_copies(FileSystem& file_system);

// Moves each readable copy of this register that still holds what was merged into
// MERGED_COPIES_FOLDER (never overwriting: a name taken there gets " (2)", " (3)", ...); `merged`
// is the plan carried out, its copies in the order of `copies`. The names moved go to `outcome`.
void move_merged_copies(FileSystem& file_system, const std::vector<LoadedCopy>& copies, const MergePlan& merged,
                        MergeOutcome& outcome);

}  // namespace store
