#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "save/file_replace.h"
#include "store/questions.h"
#include "sync/copy_names.h"
#include "xlsx/workbook.h"

// Merging conflict copies into the data file's records: what to add and what to ask about, as
// data, and that plan carried out on a loaded workbook.
namespace store {

// A conflict copy of the data file, by its name in the data file's folder.
struct ConflictCopy {
    std::string name;
    SyncClient client = SyncClient::syncthing;
};

// A conflict copy as read for a merge; no workbook when it cannot be read.
struct LoadedCopy {
    ConflictCopy copy;
    std::optional<xlsx::Workbook> workbook;
    ContentFingerprint fingerprint;
};

// The IDs that the records of `copies` carry. A copy that cannot be read adds none.
std::set<int> ids_in_copies(const std::vector<LoadedCopy>& copies);

// Plans the merge of `copies` into the records of `file`. A copy's record kept beside another
// person's under its ID gets a new ID that its fields lead to, the same wherever the same copy
// meets the same records. With `decided` (the plan the user answered), each conflict found in it
// keeps its choice and its new ID while that is still free; a conflict not in it gets its default.
// With `edit`, the plan is carried out on that workbook (the file as loaded for the change, which
// may be `file` itself: its records are read before any edit) as it goes, and `outcome` counts
// what was done.
MergePlan merge_copies(const xlsx::Workbook& file, const std::vector<LoadedCopy>& copies,
                       const MergePlan* decided = nullptr, xlsx::Workbook* edit = nullptr,
                       MergeOutcome* outcome = nullptr);

}  // namespace store
