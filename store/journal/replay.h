#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "store/questions.h"
#include "xlsx/workbook.h"

// Bringing a data file up to date with every PC's journal. Every PC takes the changes in the same
// order (by time saved, then PC, then counter), so that PCs with the same journals compute the
// same records:
// - the data file keeps, for each PC, the last of its changes it holds (a custom document
//   property, which spreadsheet programs keep); a change up to that mark reached the file, and
//   if its record is gone or reads otherwise now, that was done since, and stays so;
// - a registration not reached yet is added, unless the file holds that person under its ID;
// - of the registrations that drew one ID, the earliest keeps it and each other one gets an ID
//   of its own, chosen from its PC and counter, so that it is the same on every PC;
// - an update not reached yet writes each field it changed where the file still holds the value
//   its search showed; where the file holds a third value, that is a conflict, which the newer
//   value wins unless the user chose otherwise.
namespace store {

// The custom document property that holds `pc`'s mark.
std::string journal_mark_name(const std::string& pc);
// The marks in `workbook`, by PC.
std::map<std::string, std::int64_t> journal_marks(const xlsx::Workbook& workbook);

struct ReplayResult {
    bool to_save = false;  // records changed, or marks moved on
    int added = 0;
    int updated = 0;
    std::vector<FieldConflict> conflicts;  // as decided, where they were
    std::vector<RenumberedRecord> renumbered;
    bool unmarked = false;        // the file holds no journal mark at all
    int changed_rows = 0;         // changes to rows the file held (new IDs included), not to rows added
    std::set<std::string> from;   // the PCs whose changes add or change records
};

// What `replay` (of `journals`) would add and change in a file that holds no journal mark at all,
// for the user to say whether to take it; nullopt where the file holds a mark, or where the replay
// would only mark it, every change being in it already.
std::optional<UnmarkedFileReplay> unmarked_file_replay(const ReplayResult& replay,
                                                       const std::map<std::string, Journal>& journals);
// Marks `workbook` as holding each PC's changes up to its counter in `counters`, taking none of
// them; whether a mark changed.
bool mark_journals_held(xlsx::Workbook& workbook, const std::map<std::string, std::int64_t>& counters);

// The replay of `journals` into `workbook`; with `edit` (which may be `workbook` itself), carried
// out there, the marks included. A conflict found in `decided` keeps the user's choice there.
ReplayResult replay_journals(const xlsx::Workbook& workbook, const std::map<std::string, Journal>& journals,
                             const std::vector<FieldConflict>& decided = {}, xlsx::Workbook* edit = nullptr);

}  // namespace store
