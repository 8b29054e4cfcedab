/*
 * Turns each store action into one function call: it makes a RecordStore, calls it once and lets
 * it go, so no store object is carried from one call to the next. Where an action has a form with
 * a FileSystem and one without, the latter ends in the former with store::system_file_system().
 * Callbacks are packed into a CallbackQuestions that lives in the calling function, and store_for
 * gives the store a pointer to it. The later functions pass the system's files to the store's own
 * free functions, and records_of_listing splits a listing's text back into records.
 */
#include "support/store_calls.h"

#include <sstream>

namespace test_support {

namespace {

// The store for one call, asking through `questions` where it has anything to ask.
store::RecordStore store_for(store::FileSystem& file_system, CallbackQuestions& questions)
{
    // With no callback set the store gets nullptr, which differs from a CallbackQuestions without
    // callbacks: that one would answer yes to everything. Once one callback is set, the questions
    // left without one are answered yes. The store is given a pointer, not a copy, so `questions`
    // must outlive it.
    return store::RecordStore(file_system, questions.any() ? &questions : nullptr);
}

}  // namespace

void ensure_data_file(store::FileSystem& file_system)
{
    store::RecordStore(file_system).ensure_data_file();
}

store::data_sheet find_data_sheet(store::FileSystem& file_system)
{
    return store::RecordStore(file_system).find_data_sheet();
}

std::optional<int> register_record(store::FileSystem& file_system, const store::record& fields,
                                   const ConfirmSave& confirm, const WaitForLock& wait)
{
    // Declared before the store is made, so it is still alive while register_record asks through
    // it.
    CallbackQuestions questions;
    questions.confirm_save = confirm;
    questions.wait = wait;
    return store_for(file_system, questions).register_record(fields);
}

std::optional<int> register_record(const store::record& fields, const ConfirmSave& confirm, const WaitForLock& wait)
{
    return register_record(store::system_file_system(), fields, confirm, wait);
}

int register_record(const store::record& fields)
{
    // The {} is an empty callback, so nobody is asked. The optional is read without a check, so
    // this form is for tests in which the registration does give an ID.
    return *register_record(fields, {});
}

std::optional<store::found_record> find_record(store::FileSystem& file_system, std::string_view search_id)
{
    // Passes on just the cells of the row; search_record gives the whole found_row.
    if (auto found = store::RecordStore(file_system).search_record(search_id))
        return found->cells;
    return std::nullopt;
}

std::optional<store::found_record> find_record(std::string_view search_id)
{
    return find_record(store::system_file_system(), search_id);
}

std::optional<store::found_row> search_record(store::FileSystem& file_system, std::string_view search_id)
{
    return store::RecordStore(file_system).search_record(search_id);
}

std::optional<store::found_row> search_record(std::string_view search_id)
{
    return search_record(store::system_file_system(), search_id);
}

store::UpdateResult update_record(std::string_view search_id, const store::record& fields, const ConfirmSave& confirm)
{
    // Neither a base nor an overwrite callback is given. If `confirm` is set, the store has its
    // Questions, and one about overwriting would be answered yes.
    return update_record(search_id, fields, std::nullopt, confirm, {});
}

bool update_record(std::string_view search_id, const store::record& fields)
{
    // Nobody is asked here, and a result other than `updated` comes out as false, whatever its
    // reason.
    return update_record(search_id, fields, {}) == store::UpdateResult::updated;
}

store::UpdateResult update_record(store::FileSystem& file_system, std::string_view search_id, const store::record& fields,
                                  const std::optional<store::update_base>& base, const ConfirmSave& confirm,
                                  const ConfirmOverwrite& confirm_overwrite, std::uint32_t* row, const WaitForLock& wait)
{
    CallbackQuestions questions;
    questions.confirm_save = confirm;
    questions.confirm_overwrite = confirm_overwrite;
    questions.wait = wait;
    // confirm_merge stays empty, so with another callback set, a question about merging would be
    // answered yes. `row` is handed on as it came, nullptr included.
    return store_for(file_system, questions).update_record(search_id, fields, base, row);
}

store::UpdateResult update_record(std::string_view search_id, const store::record& fields,
                                  const std::optional<store::update_base>& base, const ConfirmSave& confirm,
                                  const ConfirmOverwrite& confirm_overwrite, std::uint32_t* row, const WaitForLock& wait)
{
    return update_record(store::system_file_system(), search_id, fields, base, confirm, confirm_overwrite, row, wait);
}

std::string list_all(store::FileSystem& file_system)
{
    return store::RecordStore(file_system).list_all();
}

std::string list_all()
{
    return list_all(store::system_file_system());
}

store::MergeOutcome merge_conflict_copies(const ConfirmMerge& confirm, const ConfirmSave& confirm_save)
{
    // confirm_overwrite and wait are left empty: once either callback given here is set, the store
    // is told to overwrite and to keep waiting if it asks.
    CallbackQuestions questions;
    questions.confirm_merge = confirm;
    questions.confirm_save = confirm_save;
    return store_for(store::system_file_system(), questions).merge_conflict_copies();
}

bool merge_with_defaults(store::MergePlan&)
{
    // Has the shape of a ConfirmMerge, so a test can pass it to merge_conflict_copies. Passing it
    // sets a callback, so the store does get its Questions, unlike with an empty one.
    return true;
}

xlsx::Workbook load()
{
    return store::load(store::system_file_system());
}

store::LoadedFile load_for_change()
{
    return store::load_for_change(store::system_file_system(), nullptr);
}

void save(const xlsx::Workbook& workbook)
{
    store::save(store::system_file_system(), workbook);
}

store::DataFileLocation locate_data_file()
{
    return store::locate_data_file(store::system_file_system());
}

std::optional<std::string> office_lock_file_name(const std::string& directory, const std::string& file_name)
{
    return store::office_lock_file_name(store::system_file_system(), directory, file_name);
}

std::vector<store::ConflictCopy> find_conflict_copies()
{
    return store::find_conflict_copies(store::system_file_system());
}

std::set<int> ids_in_conflict_copies()
{
    return store::ids_in_conflict_copies(store::system_file_system());
}

bool watch_for_conflict_copies(const std::string& directory)
{
    return store::watch_for_conflict_copies(store::system_file_system(), directory);
}

std::optional<store::SyncClient> synced_folder(const std::string& directory)
{
    return store::synced_folder(store::system_file_system(), directory);
}

int generate_id(const xlsx::Workbook& workbook, const std::set<int>& also_taken)
{
    // A number is drawn anew on each call, so the workbook and `also_taken` alone do not fix the
    // result.
    return store::generate_id(workbook, store::system_file_system().random_number(), also_taken);
}

std::vector<store::record> records_of_listing(const std::string& listing)
{
    std::vector<store::record> records;
    std::istringstream lines(listing);
    std::string line;
    // Reads the header row and drops it. With an empty listing this read fails and so does the
    // loop's, which gives no records.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        store::record r;
        std::istringstream fields(line);
        // Takes as many fields as a record has. A row of 7, tab, tab, B gives "7", an empty field
        // and "B"; in a row with fewer fields the later ones stay empty, and text beyond the last
        // field is left out.
        for (auto& field : r)
            std::getline(fields, field, '\t');
        records.push_back(r);
    }
    return records;
}

}  // namespace test_support
