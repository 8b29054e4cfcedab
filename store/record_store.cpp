#include "store/record_store.h"

#include <set>
#include <vector>

#include "change/change_loop.h"
#include "errors/errors.h"
#include "folder/data_file_location.h"
#include "records/sheet_records.h"
#include "save/data_file.h"
#include "save/file_replace.h"
#include "save/office_lock.h"
#include "sync/conflict_copies.h"
#include "xlsx/new_workbook.h"

namespace store {

RecordStore::RecordStore(FileSystem& file_system, Questions* questions) : fs_(file_system), questions_(questions) {}

void RecordStore::ensure_data_file()
{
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

std::optional<int> RecordStore::register_record(const record& fields)
{
    int id_no = 0;
    const ChangeResult result = change_data_file(fs_, questions_, [&](xlsx::Workbook& workbook) {
        // Drawn after the load: the new ID must be one the file does not carry yet, nor a
        // conflict copy beside it, whose records are to be merged back.
        const std::set<int> in_copies = watches_for_conflict_copies() ? ids_in_conflict_copies(fs_) : std::set<int>();
        id_no = generate_id(workbook, fs_.random_number(), in_copies);
        record r = fields;
        r[id_column_index] = std::to_string(id_no);
        append(workbook, r);
        return Change::to_save;
    });
    if (result != ChangeResult::saved)
        return std::nullopt;
    return id_no;
}

std::optional<found_row> RecordStore::search_record(std::string_view search_id)
{
    return store::search_record(load(fs_), search_id);
}

UpdateResult RecordStore::update_record(std::string_view search_id, const record& fields,
                                        const std::optional<update_base>& base, std::uint32_t* row)
{
    bool matched = false;
    std::vector<update_conflict> approved;  // what the user agreed to write over
    std::vector<update_slip> approved_slips;
    std::optional<update_conflict> conflict;
    std::optional<update_slip> slip;
    const auto change = [&](xlsx::Workbook& workbook) {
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
        return matched && workbook.active_sheet().changed() ? Change::to_save : Change::nothing_to_save;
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
    switch (change_data_file(fs_, questions_, change, ask)) {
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
    return store::list_all(load(fs_));
}

MergeOutcome RecordStore::merge_conflict_copies()
{
    MergeOutcome outcome;
    const std::vector<ConflictCopy> found = find_conflict_copies(fs_);
    if (found.empty())
        return outcome;
    const auto random = [this] { return fs_.random_number(); };
    MergePlan plan = merge_copies(load(fs_), load_copies(fs_, found), random);
    outcome.asked = true;
    if (questions_ && !questions_->merge(plan))
        return outcome;
    std::vector<LoadedCopy> copies;
    const ChangeResult result = change_data_file(fs_, questions_, [&](xlsx::Workbook& workbook) {
        // The file and the copies as they are now, under the lock; the answers given hold for the
        // conflicts that are still there.
        copies = load_copies(fs_, find_conflict_copies(fs_));
        MergeOutcome made;
        merge_copies(workbook, copies, random, &plan, &workbook, &made);
        outcome.added = made.added;
        outcome.changed = made.changed;
        outcome.renumbered = std::move(made.renumbered);
        return made.added || made.changed ? Change::to_save : Change::nothing_to_save;
    });
    if (result == ChangeResult::not_saved)
        return outcome;
    outcome.merged = true;
    move_merged_copies(fs_, copies, outcome);
    return outcome;
}

std::string RecordStore::data_file_folder()
{
    return locate_data_file(fs_).directory;
}

std::vector<std::string> RecordStore::conflict_copy_names()
{
    std::vector<std::string> names;
    for (const ConflictCopy& copy : find_conflict_copies(fs_))
        names.push_back(copy.name);
    return names;
}

bool RecordStore::watches_for_conflict_copies()
{
    return watch_for_conflict_copies(fs_, locate_data_file(fs_).directory);
}

std::optional<std::string> RecordStore::spreadsheet_lock_file_name()
{
    const DataFileLocation location = locate_data_file(fs_);
    return office_lock_file_name(fs_, location.directory, location.file_name);
}

}  // namespace store
