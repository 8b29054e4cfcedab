#include "store/record_store.h"

#include <algorithm>
#include <set>
#include <vector>

#include "change/change_loop.h"
#include "change/listing_noted.h"
#include "lease/data_file_lock.h"
#include "errors/errors.h"
#include "folder/data_file_location.h"
#include "journal/journal.h"
#include "journal/journalled_change.h"
#include "journal/replay.h"
#include "records/sheet_records.h"
#include "save/data_file.h"
#include "save/file_replace.h"
#include "save/office_lock.h"
#include "sync/conflict_copies.h"
#include "xlsx/new_workbook.h"

namespace store {

namespace {

// The copies of `now` that are still as the user was shown them in `shown`, by name and content.
std::vector<LoadedCopy> copies_as_shown(std::vector<LoadedCopy> now, const std::vector<LoadedCopy>& shown)
{
    std::erase_if(now, [&](const LoadedCopy& copy) {
        return std::none_of(shown.begin(), shown.end(), [&](const LoadedCopy& s) {
            return s.copy.name == copy.copy.name && s.fingerprint == copy.fingerprint;
        });
    });
    return now;
}

template <class Kept>
std::optional<FolderListing> folder_listing(std::optional<Kept> kept)
{
    if (!kept)
        return std::nullopt;
    return FolderListing{std::move(kept->directory), std::move(kept->names), kept->sent};
}

// Whether changes here go into a journal, and copies' IDs are kept out of registrations: in a
// folder a sync client keeps, or where conflict copies were found in this run.
bool synced_folder_here(FileSystem& fs)
{
    return watch_for_conflict_copies(fs, locate_data_file(fs).directory);
}

// Whether each field in which the copy's version of a record differs from the file's holds a value
// that a journal's update of that record changed since: the copy is older than those changes.
bool superseded_by_journals(const CopyConflict& conflict, const std::map<std::string, Journal>& journals)
{
    const std::string id = with_ascii_digits(conflict.in_file[id_column_index]);
    for (std::size_t c = 0; c < conflict.in_file.size(); ++c) {
        if (c == id_column_index || conflict.in_file[c] == conflict.in_copy[c])
            continue;
        bool superseded = false;
        for (const auto& [pc, journal] : journals) {
            for (const JournalEntry& e : journal.entries) {
                superseded = superseded || (e.kind == JournalEntry::Kind::update && std::to_string(e.id) == id &&
                                            std::find(e.columns.begin(), e.columns.end(), c) != e.columns.end() &&
                                            e.base[c] == conflict.in_copy[c]);
            }
        }
        if (!superseded)
            return false;
    }
    return true;
}

}  // namespace

RecordStore::RecordStore(FileSystem& file_system, Questions* questions) : fs_(file_system), questions_(questions) {}

RecordStore::~RecordStore()
{
    finish_change();
}

void RecordStore::finish_change()
{
    // The lock's end lets go of it, and leaves it to its lease where that fails.
    kept_lock_.reset();
}

void RecordStore::ensure_data_file()
{
    finish_change();
    // Anything of that name counts, a directory or a dangling link included.
    FileInfo info;
    const FsResult there = fs_.info(EXCEL_FILE, info);
    // A folder that is gone is named as such by the failure to create the file in it.
    if (there.error != FsError::not_found && there.error != FsError::folder_missing)
        return;
    std::vector<xlsx::CellWrite> header;
    for (std::size_t i = 0; i < HEADER_ROW.size(); ++i)
        header.push_back({static_cast<std::uint32_t>(i + 1), xlsx::CellWrite::Kind::text, HEADER_ROW[i]});
    std::string bytes;
    try {
        bytes = xlsx::new_workbook(header);
    } catch (const xlsx::Error& e) {
        throw store_error(Step::create, e);
    }
    create_file(fs_, EXCEL_FILE, bytes);
}

data_sheet RecordStore::find_data_sheet()
{
    finish_change();
    const xlsx::Workbook workbook = load(fs_);
    data_sheet found;
    found.name = workbook.sheet_name();
    found.sheet_count = workbook.sheet_count();
    try {
        found.starts_with_header = sheet_starts_with_header_row(workbook.active_sheet());
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
    return found;
}

std::optional<int> RecordStore::register_record(const record& fields, bool* below_table)
{
    finish_change();
    const std::optional<FolderListing> listing = folder_listing(take_listing());
    int id_no = 0;
    const bool synced = synced_folder_here(fs_);
    JournalledChange journal(fs_, synced);
    const ChangeResult result = change_data_file(fs_, questions_, [&](xlsx::Workbook& workbook) {
        // Drawn after the load: the new ID must be one the file does not carry yet, nor a
        // conflict copy beside it, whose records are to be merged back, nor another PC's
        // registration not replayed here yet.
        journal.read();
        std::set<int> taken = synced ? ids_in_conflict_copies(fs_) : std::set<int>();
        taken.merge(ids_in_journals(journal.journals()));
        id_no = generate_id(workbook, fs_.random_number(), taken);
        record r = fields;
        r[id_column_index] = std::to_string(id_no);
        append(workbook, r);
        if (below_table)
            *below_table = workbook.appended_below_register_table();
        JournalEntry entry;
        entry.kind = JournalEntry::Kind::registration;
        entry.id = id_no;
        entry.fields = r;
        journal.add(workbook, std::move(entry));
        return Change::to_save;
    }, {}, [&](const xlsx::Workbook& saved) { journal.saved(saved); }, listing ? &*listing : nullptr,
       let_go_later_ ? &kept_lock_ : nullptr);
    if (result != ChangeResult::saved)
        return std::nullopt;
    return id_no;
}

std::optional<found_row> RecordStore::search_record(std::string_view search_id)
{
    finish_change();
    return store::search_record(load(fs_), search_id);
}

UpdateResult RecordStore::update_record(std::string_view search_id, const record& fields,
                                        const std::optional<update_base>& base, std::uint32_t* row)
{
    finish_change();
    const std::optional<FolderListing> listing = folder_listing(take_listing());
    bool matched = false;
    std::vector<update_conflict> approved;  // what the user agreed to write over
    std::vector<update_slip> approved_slips;
    std::optional<update_conflict> conflict;
    std::optional<update_slip> slip;
    JournalledChange journal(fs_, synced_folder_here(fs_));
    const auto change = [&](xlsx::Workbook& workbook) {
        journal.read();
        // What the row held before, for the journal.
        const std::optional<found_row> before =
            journal.active() ? store::search_record(workbook, search_id) : std::nullopt;
        // Slips are asked about where there is someone to ask.
        UpdateOutcome outcome =
            store::update_record(workbook, search_id, fields, base, approved, questions_ ? &approved_slips : nullptr);
        matched = outcome.matched;
        if (row)
            *row = outcome.row;
        conflict = std::move(outcome.conflict);
        slip = std::move(outcome.slip);
        if (conflict || slip) {
            if (questions_)
                return Change::ask_first;
            // Nobody to ask: the fields are written.
            if (conflict)
                approved.push_back(*conflict);
            store::update_record(workbook, search_id, fields, base, approved);
        }
        // Nothing differed from the row: the file stays as it is.
        if (!matched || !workbook.active_sheet().changed())
            return Change::nothing_to_save;
        const std::string digits = with_ascii_digits(search_id);
        if (before && digits.size() == 3 && digits.find_first_not_of("0123456789") == std::string::npos &&
            digits[0] != '0') {
            JournalEntry entry;
            entry.kind = JournalEntry::Kind::update;
            entry.id = std::stoi(digits);
            entry.fields = fields;
            entry.fields[id_column_index] = digits;
            for (std::size_t i = 0; i < entry.base.size(); ++i)
                entry.base[i] = before->cells[i].value_or(std::string());
            if (base && with_ascii_digits(base->search_id) == digits)
                entry.base = base->shown;
            for (std::size_t i = 0; i < entry.base.size(); ++i) {
                if (i != id_column_index && entry.fields[i] != entry.base[i])
                    entry.columns.push_back(i);
            }
            if (!entry.columns.empty())
                journal.add(workbook, std::move(entry));
        }
        return Change::to_save;
    };
    const auto ask = [&] {
        if (slip) {
            if (!questions_->write_unsearched(*slip))
                return false;
            approved_slips.push_back(*slip);
            return true;
        }
        if (!questions_->overwrite(*conflict))
            return false;
        approved.push_back(*conflict);
        return true;
    };
    switch (change_data_file(fs_, questions_, change, ask, [&](const xlsx::Workbook& saved) { journal.saved(saved); },
                             listing ? &*listing : nullptr, let_go_later_ ? &kept_lock_ : nullptr)) {
    case ChangeResult::saved:
        return UpdateResult::updated;
    case ChangeResult::nothing_to_save:
        return matched ? UpdateResult::updated : UpdateResult::no_match;
    case ChangeResult::not_saved:
        break;
    }
    return UpdateResult::not_saved;
}

std::string RecordStore::list_all()
{
    finish_change();
    return store::list_all(load(fs_));
}

MergeOutcome RecordStore::merge_conflict_copies()
{
    finish_change();
    MergeOutcome outcome;
    // The listing is kept for the change that follows, as the window makes one after this look.
    ListingNoted noting(fs_, locate_data_file(fs_).directory);
    const std::vector<ConflictCopy> found = find_conflict_copies(noting);
    if (noting.listing())
        listing_ = Listing{noting.listing()->directory, noting.listing()->names, noting.listing()->sent};
    const bool synced = synced_folder_here(fs_);
    JournalledChange journal(fs_, synced);
    journal.read();
    if (found.empty() && journal.journals().empty())
        return outcome;
    // A file without any journal mark cannot tell a change that never reached it from a record
    // deleted since: whether to take the journals' changes is asked, and the answer holds for the
    // journals and the file as shown.
    std::optional<UnmarkedFileReplay> unmarked_shown;
    UnmarkedFileAnswer unmarked_answer = UnmarkedFileAnswer::replay;
    const auto ask_unmarked = [&](const UnmarkedFileReplay& replay) {
        unmarked_shown = replay;
        unmarked_answer = questions_->replay_into_unmarked_file(replay);
        return unmarked_answer != UnmarkedFileAnswer::not_now;
    };
    MergePlan plan;
    std::vector<LoadedCopy> shown;  // the copies as the user is asked about them
    {
        xlsx::Workbook file = load(fs_);
        ReplayResult replay = replay_journals(file, journal.journals());
        if (const auto unmarked = unmarked_file_replay(replay, journal.journals()); unmarked && questions_) {
            if (!ask_unmarked(*unmarked))
                return outcome;
            if (unmarked_answer == UnmarkedFileAnswer::mark_only) {
                replay = {};
                replay.to_save = true;  // the marks
            }
        }
        if (!found.empty()) {
            // The copies are measured against the file as the replay will leave it.
            if (replay.to_save && unmarked_answer == UnmarkedFileAnswer::replay) {
                replay_journals(file, journal.journals(), replay.conflicts, &file);
                file = xlsx::Workbook::load_bytes(file.to_bytes(), EXCEL_FILE, sheet_starts_with_header_row);
            }
            shown = load_copies(fs_, found);
            plan = merge_copies(file, shown);
        }
        plan.field_conflicts = replay.conflicts;
        if (found.empty() && !replay.to_save)
            return outcome;
        // A copy's version that only predates a change a journal holds is no conflict: the
        // file's stays, as the default has it.
        std::erase_if(plan.conflicts, [&](const CopyConflict& c) {
            return !c.other_person && superseded_by_journals(c, journal.journals());
        });
    }
    // Copies whose every record the file holds, with the journals' changes, are moved aside
    // without a question where journals keep the PCs' changes.
    bool copies_add_nothing = !journal.journals().empty() && plan.conflicts.empty();
    for (const CopySummary& copy : plan.copies)
        copies_add_nothing = copies_add_nothing && copy.readable && copy.this_register && copy.added == 0;
    if ((!found.empty() && !copies_add_nothing) || !plan.field_conflicts.empty()) {
        outcome.asked = true;
        if (questions_ && !questions_->merge(plan))
            return outcome;
    }
    std::vector<LoadedCopy> copies;
    MergePlan merged;
    const ChangeResult result = change_data_file(fs_, questions_, [&](xlsx::Workbook& workbook) {
        // The file and the journals as they are now, under the lock, and the copies the user was
        // asked about as they were then; the answers given hold for the conflicts still there.
        journal.read();
        std::optional<UnmarkedFileReplay> unmarked;
        if (questions_ && journal_marks(workbook).empty()) {
            unmarked = unmarked_file_replay(replay_journals(workbook, journal.journals()), journal.journals());
            if (unmarked && unmarked != unmarked_shown) {
                unmarked_shown = unmarked;
                return Change::ask_first;
            }
        }
        ReplayResult replay;
        if (unmarked && unmarked_answer == UnmarkedFileAnswer::mark_only)
            replay.to_save = mark_journals_held(workbook, unmarked->counters);
        else
            replay = replay_journals(workbook, journal.journals(), plan.field_conflicts, &workbook);
        copies = copies_as_shown(load_copies(fs_, find_conflict_copies(fs_)), shown);
        MergeOutcome made;
        if (!copies.empty()) {
            // The copies are measured against the file with the journals' changes in it.
            if (replay.to_save)
                workbook = xlsx::Workbook::load_bytes(workbook.to_bytes(), EXCEL_FILE, sheet_starts_with_header_row);
            merged = merge_copies(workbook, copies, &plan, &workbook, &made);
        }
        outcome.added = made.added + replay.added;
        outcome.changed = made.changed;
        outcome.replayed = replay.added + replay.updated;
        outcome.renumbered = replay.renumbered;
        outcome.renumbered.insert(outcome.renumbered.end(), made.renumbered.begin(), made.renumbered.end());
        return made.added || made.changed || replay.to_save ? Change::to_save : Change::nothing_to_save;
    }, [&] { return ask_unmarked(*unmarked_shown); }, [&](const xlsx::Workbook& saved) { journal.saved(saved); });
    if (result == ChangeResult::not_saved)
        return outcome;
    outcome.merged = true;
    move_merged_copies(fs_, copies, merged, outcome);
    return outcome;
}

std::string RecordStore::data_file_folder()
{
    return locate_data_file(fs_).directory;
}

std::vector<std::string> RecordStore::conflict_copy_names()
{
    finish_change();
    std::vector<std::string> names;
    for (const ConflictCopy& copy : find_conflict_copies(fs_))
        names.push_back(copy.name);
    return names;
}

std::optional<std::string> RecordStore::spreadsheet_lock_file_name()
{
    const DataFileLocation location = locate_data_file(fs_);
    return office_lock_file_name(fs_, location.directory, location.file_name);
}

}  // namespace store
