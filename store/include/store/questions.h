#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/record.h"

// What the record store may ask its caller while it works, and what it tells of a merge.
namespace store {

// What a change waiting for another running copy knows of it, for the window to show.
struct LockWait {
    std::string lock_path;
    std::string host;     // the other copy's machine; empty when not known
    long long since = 0;  // when it took the lock, seconds since 1970 on its clock; 0: not known
    std::chrono::milliseconds waited{0};
    // How long the lock has been held as measured here (by the file server's or this machine's
    // clock, never the holder's); negative: not known.
    std::chrono::seconds held_for{-1};
    bool renewing = false;  // the holder renewed its lock while this copy watched
};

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
    // Read as a copy of this register: it has the header row where the file has one, and is not
    // mostly other people under the file's IDs. A copy that is not is left out and where it is.
    bool this_register = true;
    int added = 0;      // records under IDs the file lacks, added as they are
    int conflicts = 0;  // records under IDs the file holds otherwise
};

// A field that two PCs changed to different values since the value both started from, as each
// PC's journal beside the data file tells (or the file itself, where no journal does).
struct FieldConflict {
    int id = 0;                // the record's ID
    std::string name;          // its name in the file
    std::size_t column = 0;    // index into record
    // Each value with the PC that saved it and when, in seconds since 1970 on that PC's clock. The
    // file's value with no PC and time 0 was changed in the file itself (a spreadsheet program).
    std::string file_value;
    std::string file_pc;
    std::int64_t file_time = 0;
    std::string journal_value;
    std::string journal_pc;
    std::int64_t journal_time = 0;
    std::int64_t counter = 0;  // the journal's change, by its counter on journal_pc
    bool take_journal = false;  // the newer value, unless the user chose otherwise
};

struct MergePlan {
    std::vector<CopySummary> copies;
    std::vector<CopyConflict> conflicts;
    std::vector<FieldConflict> field_conflicts;
};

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
    int replayed = 0;                // changes other PCs saved, taken from their journals
};

// What the PCs' journals beside the data file would add to it and change in it, where the file
// holds no mark of any journal's changes: it cannot tell whether a record missing from it never
// reached it or was deleted since (the file was replaced by a backup or by one a program that
// drops the marks wrote, or a register was started afresh).
struct UnmarkedFileReplay {
    int added = 0;    // records the journals' registrations would add
    int changed = 0;  // records their updates would change
    std::vector<std::string> pcs;  // the PCs whose changes these are, by their names in the journals
    // Each journal's last change, by PC: the marks the file gets where it is not to take them.
    std::map<std::string, std::int64_t> counters;

    bool operator==(const UnmarkedFileReplay&) const = default;
};

// What to do with the changes of an UnmarkedFileReplay.
enum class UnmarkedFileAnswer {
    replay,     // add and change them: nothing is lost (a record deleted comes back)
    mark_only,  // leave them out: the file is marked as holding them, later changes come in as usual
    not_now,    // change nothing now; asked again before the next action
};

// What the store asks its caller while it works: the window, which asks the user. Each question is
// asked while the store holds no lock (but keep_waiting), so it may take the user's time.
class Questions {
public:
    virtual ~Questions() = default;
    // A spreadsheet program has the data file open (`holder`: whose name it gives, empty when
    // unknown): whether to save all the same.
    virtual bool save_while_open(const std::string& holder) = 0;
    // An update would write into a row changed elsewhere since the search (`conflict` says how):
    // whether to write all the same.
    virtual bool overwrite(const update_conflict& conflict) = 0;
    // An update not measured against a search of its ID would overwrite another person's record
    // or empty fields (`slip` says how): whether to write all the same. A caller that does not
    // ask writes, as where there is no one to ask.
    virtual bool write_unsearched(const update_slip& /*slip*/) { return true; }
    // Asked now and then while a change waits for another running copy to finish (up to a lease
    // for a copy that stopped): whether to go on waiting. No ends the change unsaved with
    // Step::cancelled.
    virtual bool keep_waiting(const LockWait& wait) = 0;
    // Conflict copies were found beside the data file, or other PCs' changes conflict with this
    // file's, and merging them would do what `plan` says: whether to merge. The answer may change
    // each conflict's choice; no leaves the file and the copies as they are.
    virtual bool merge(MergePlan& plan) = 0;
    // The data file holds no journal mark while the journals hold changes it would take (`replay`
    // says which): what to do with them. A caller that does not ask takes them, as nothing is lost.
    virtual UnmarkedFileAnswer replay_into_unmarked_file(const UnmarkedFileReplay& /*replay*/)
    {
        return UnmarkedFileAnswer::replay;
    }
};

}  // namespace store
