#include "store/record_store.h"

#include <vector>

#include "store/conflict_copies.h"
#include "store/copy_merge.h"
#include "store/data_file_lock.h"
#include "store/file_replace.h"
#include "store/messages.h"
#include "store/office_lock.h"
#include "store/sheet_records.h"

namespace store {

namespace {

// How often a change is made afresh because the file changed under it before it could be saved.
constexpr int max_attempts = 5;

enum class ChangeResult { saved, nothing_to_save, not_saved };

// What a change made of the loaded workbook.
enum class Change { to_save, nothing_to_save, ask_first };

// One change of the data file: under the lock, load, `change`, then save unless the file changed
// since the load or the lock was lost, in which case all is done again on the new content. While
// a spreadsheet program has the file open, `hooks.confirm` is asked first, with the lock let go;
// the change is then made afresh, as the file may have changed meanwhile. So is `ask_first` when
// the change needs the user's word before it can be made; each such question counts as an attempt.
// What a change asks of the window: whether to save while a spreadsheet program has the file
// open, and whether to go on waiting for another copy that holds the lock.
struct ChangeHooks {
    ConfirmSave confirm;
    WaitForLock wait;
};

ChangeResult change_data_file(FileSystem& fs, const std::function<Change(xlsx::Workbook&)>& change,
                              const ChangeHooks& hooks, const std::function<bool()>& ask_first = {})
{
    bool asked = false;
    for (int attempt = 0; attempt < max_attempts;) {
        std::optional<std::string> holder;
        Change made = Change::nothing_to_save;
        {
            DataFileLock lock(fs, locate_data_file(fs), hooks.wait);
            LoadedFile loaded = load_for_change(fs, &lock);
            made = change(loaded.workbook);
            if (made == Change::nothing_to_save)
                return ChangeResult::nothing_to_save;
            if (made == Change::to_save) {
                if (hooks.confirm && !asked)
                    holder = office_lock_holder(fs, lock.location().directory, lock.location().file_name);
                if (!holder) {
                    bool saved = false;
                    try {
                        saved = save_if_unchanged(fs, loaded, lock);
                    } catch (const StoreError& e) {
                        // Some file servers refuse to replace a file a spreadsheet program has open.
                        if (e.step() == Step::write && e.cause() != messages::DISK_FULL &&
                            office_lock_file_name(fs, lock.location().directory, lock.location().file_name))
                            throw data_file_error(Step::write, messages::OPEN_IN_SPREADSHEET, e.what());
                        throw;
                    }
                    if (saved)
                        return ChangeResult::saved;
                    ++attempt;
                    continue;
                }
            }
        }
        if (made == Change::ask_first) {
            if (!ask_first())
                return ChangeResult::not_saved;
            ++attempt;
            continue;
        }
        asked = true;
        if (!hooks.confirm(*holder))
            return ChangeResult::not_saved;
    }
    throw data_file_error(Step::busy, messages::CHANGED_ELSEWHERE);
}

}  // namespace

StoreError data_file_error(Step step, const std::string& cause, const std::string& detail)
{
    std::string message = std::string(EXCEL_FILE) + ": " + cause;
    if (!detail.empty())
        message += "（" + detail + "）";
    return StoreError(step, message, cause);
}

void ensure_data_file()
{
    ensure_data_file(system_file_system());
}

void ensure_data_file(FileSystem& fs)
{
    // Anything of that name counts, a directory or a dangling link included.
    FileInfo info;
    const FsResult there = fs.info(EXCEL_FILE, info);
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
    create_file(fs, EXCEL_FILE, bytes);
}

bool starts_with_header_row()
{
    return starts_with_header_row(system_file_system());
}

bool starts_with_header_row(FileSystem& fs)
{
    return find_data_sheet(fs).starts_with_header;
}

data_sheet find_data_sheet()
{
    return find_data_sheet(system_file_system());
}

data_sheet find_data_sheet(FileSystem& fs)
{
    const xlsx::Workbook workbook = load(fs);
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

std::optional<int> register_record(FileSystem& fs, const record& fields, const ConfirmSave& confirm,
                                   const WaitForLock& wait)
{
    int id_no = 0;
    const ChangeResult result = change_data_file(
        fs,
        [&](xlsx::Workbook& workbook) {
            // Drawn after the load: the new ID must be one the file does not carry yet, nor a
            // conflict copy beside it, whose records are to be merged back.
            id_no = generate_id(workbook, watch_for_conflict_copies(locate_data_file(fs).directory)
                                              ? ids_in_conflict_copies()
                                              : std::set<int>());
            record r = fields;
            r[id_column_index] = std::to_string(id_no);
            append(workbook, r);
            return Change::to_save;
        },
        {confirm, wait});
    if (result != ChangeResult::saved)
        return std::nullopt;
    return id_no;
}

std::optional<int> register_record(const record& fields, const ConfirmSave& confirm, const WaitForLock& wait)
{
    return register_record(system_file_system(), fields, confirm, wait);
}

int register_record(const record& fields)
{
    return *register_record(fields, {});
}

std::optional<found_record> find_record(FileSystem& fs, std::string_view search_id)
{
    return find_record(load(fs), search_id);
}

std::optional<found_record> find_record(std::string_view search_id)
{
    return find_record(system_file_system(), search_id);
}

std::optional<found_row> search_record(FileSystem& fs, std::string_view search_id)
{
    return search_record(load(fs), search_id);
}

std::optional<found_row> search_record(std::string_view search_id)
{
    return search_record(system_file_system(), search_id);
}

UpdateResult update_record(std::string_view search_id, const record& fields, const ConfirmSave& confirm)
{
    return update_record(search_id, fields, std::nullopt, confirm, {});
}

UpdateResult update_record(FileSystem& fs, std::string_view search_id, const record& fields,
                           const std::optional<update_base>& base, const ConfirmSave& confirm,
                           const ConfirmOverwrite& confirm_overwrite, std::uint32_t* row, const WaitForLock& wait)
{
    bool matched = false;
    std::vector<update_conflict> approved;  // what the user agreed to write over
    std::optional<update_conflict> conflict;
    const ChangeResult result = change_data_file(
        fs,
        [&](xlsx::Workbook& workbook) {
            UpdateOutcome outcome = update_record(workbook, search_id, fields, base, approved);
            matched = outcome.matched;
            if (row)
                *row = outcome.row;
            conflict = std::move(outcome.conflict);
            if (conflict) {
                if (confirm_overwrite)
                    return Change::ask_first;
                // Nobody to ask: the fields are written.
                approved.push_back(*conflict);
                update_record(workbook, search_id, fields, base, approved);
            }
            // Nothing differed from the row: the file stays as it is.
            return matched && workbook.active_sheet().changed() ? Change::to_save : Change::nothing_to_save;
        },
        {confirm, wait},
        [&] {
            if (!confirm_overwrite(*conflict))
                return false;
            approved.push_back(*conflict);
            return true;
        });
    switch (result) {
    case ChangeResult::saved:
        return UpdateResult::updated;
    case ChangeResult::nothing_to_save:
        return matched ? UpdateResult::updated : UpdateResult::no_match;
    case ChangeResult::not_saved:
        break;
    }
    return UpdateResult::not_saved;
}

UpdateResult update_record(std::string_view search_id, const record& fields, const std::optional<update_base>& base,
                           const ConfirmSave& confirm, const ConfirmOverwrite& confirm_overwrite, std::uint32_t* row,
                           const WaitForLock& wait)
{
    return update_record(system_file_system(), search_id, fields, base, confirm, confirm_overwrite, row, wait);
}

bool update_record(std::string_view search_id, const record& fields)
{
    return update_record(search_id, fields, {}) == UpdateResult::updated;
}

std::string list_all(FileSystem& fs)
{
    return list_all(load(fs));
}

MergeOutcome merge_conflict_copies(const ConfirmMerge& confirm, const ConfirmSave& confirm_save)
{
    MergeOutcome outcome;
    const std::vector<ConflictCopy> found = find_conflict_copies();
    if (found.empty())
        return outcome;
    MergePlan plan = merge_copies(load(), load_copies(found));
    outcome.asked = true;
    if (!confirm(plan))
        return outcome;
    std::vector<LoadedCopy> copies;
    const ChangeResult result = change_data_file(
        system_file_system(),
        [&](xlsx::Workbook& workbook) {
            // The file and the copies as they are now, under the lock; the answers given hold
            // for the conflicts that are still there.
            copies = load_copies(find_conflict_copies());
            MergeOutcome made;
            merge_copies(workbook, copies, &plan, &workbook, &made);
            outcome.added = made.added;
            outcome.changed = made.changed;
            outcome.renumbered = std::move(made.renumbered);
            return made.added || made.changed ? Change::to_save : Change::nothing_to_save;
        },
        {confirm_save, {}});
    if (result == ChangeResult::not_saved)
        return outcome;
    outcome.merged = true;
    move_merged_copies(copies, outcome);
    return outcome;
}

std::string list_all()
{
    return list_all(system_file_system());
}

}  // namespace store
