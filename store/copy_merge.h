#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/conflict_copies.h"
#include "store/file_replace.h"
#include "xlsx/workbook.h"

// The steps of merging conflict copies, for the record store's change loop.
namespace store {

// A conflict copy as read for a merge; no workbook when it cannot be read.
struct LoadedCopy {
    ConflictCopy copy;
    std::optional<xlsx::Workbook> workbook;
    ContentFingerprint fingerprint;
};

// The data file's folder.
std::string data_file_directory();

// Reads the copies from the data file's folder.
std::vector<LoadedCopy> load_copies(const std::vector<ConflictCopy>& copies);

// Plans the merge of `copies` into the records of `file`. With `decided` (the plan the user
// answered), each conflict found in it keeps its choice and its new ID while that is still free;
// a conflict not in it gets its default. With `edit`, the plan is carried out on that workbook
// (the file as loaded for the change, which may be `file` itself: its records are read before
// any edit) as it goes, and `outcome` counts what was done.
MergePlan merge_copies(const xlsx::Workbook& file, const std::vector<LoadedCopy>& copies, const MergePlan* decided = nullptr,
                       xlsx::Workbook* edit = nullptr, MergeOutcome* outcome = nullptr);

// Moves each readable copy that still holds what was merged into MERGED_COPIES_FOLDER; the names
// moved go to `outcome`.
void move_merged_copies(const std::vector<LoadedCopy>& copies, MergeOutcome& outcome);

}  // namespace store
