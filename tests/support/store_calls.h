#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <string_view>

#include "folder/data_file_location.h"
#include "folder/synced_folder.h"
#include "records/sheet_records.h"
#include "save/data_file.h"
#include "save/office_lock.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "sync/conflict_copies.h"

// The store's actions as single calls for tests, each on a RecordStore made for it: on the
// operating system's files unless given a FileSystem, and asking through the callbacks given (none
// given: nobody is asked, as RecordStore without questions). The store's own functions on a loaded
// workbook are here too, so that a test names every call one way.
namespace test_support {

using store::list_all;
using store::load;
using store::load_for_change;
using store::locate_data_file;
using store::save;
using store::search_record;
using store::update_record;
using store::find_record;

using ConfirmSave = std::function<bool(const std::string& holder)>;
using ConfirmOverwrite = std::function<bool(const store::update_conflict& conflict)>;
using WaitForLock = std::function<bool(const store::LockWait& wait)>;
using ConfirmMerge = std::function<bool(store::MergePlan& plan)>;

// The questions, each answered by its callback, or yes where there is none.
class CallbackQuestions : public store::Questions {
public:
    ConfirmSave confirm_save;
    ConfirmOverwrite confirm_overwrite;
    WaitForLock wait;
    ConfirmMerge confirm_merge;

    bool save_while_open(const std::string& holder) override { return !confirm_save || confirm_save(holder); }
    bool overwrite(const store::update_conflict& conflict) override
    {
        return !confirm_overwrite || confirm_overwrite(conflict);
    }
    bool keep_waiting(const store::LockWait& w) override { return !wait || wait(w); }
    bool merge(store::MergePlan& plan) override { return !confirm_merge || confirm_merge(plan); }
    // Whether any question is to be asked at all.
    bool any() const { return confirm_save || confirm_overwrite || wait || confirm_merge; }
};

void ensure_data_file(store::FileSystem& file_system = store::system_file_system());
store::data_sheet find_data_sheet(store::FileSystem& file_system = store::system_file_system());

std::optional<int> register_record(store::FileSystem& file_system, const store::record& fields,
                                   const ConfirmSave& confirm, const WaitForLock& wait = {});
std::optional<int> register_record(const store::record& fields, const ConfirmSave& confirm, const WaitForLock& wait = {});
// Saving without asking.
int register_record(const store::record& fields);

std::optional<store::found_record> find_record(store::FileSystem& file_system, std::string_view search_id);
std::optional<store::found_record> find_record(std::string_view search_id);
std::optional<store::found_row> search_record(store::FileSystem& file_system, std::string_view search_id);
std::optional<store::found_row> search_record(std::string_view search_id);

store::UpdateResult update_record(std::string_view search_id, const store::record& fields, const ConfirmSave& confirm);
// Saving without asking; false when no row matches.
bool update_record(std::string_view search_id, const store::record& fields);
store::UpdateResult update_record(store::FileSystem& file_system, std::string_view search_id, const store::record& fields,
                                  const std::optional<store::update_base>& base, const ConfirmSave& confirm,
                                  const ConfirmOverwrite& confirm_overwrite, std::uint32_t* row = nullptr,
                                  const WaitForLock& wait = {});
store::UpdateResult update_record(std::string_view search_id, const store::record& fields,
                                  const std::optional<store::update_base>& base, const ConfirmSave& confirm,
                                  const ConfirmOverwrite& confirm_overwrite, std::uint32_t* row = nullptr,
                                  const WaitForLock& wait = {});

std::string list_all(store::FileSystem& file_system);
std::string list_all();

store::MergeOutcome merge_conflict_copies(const ConfirmMerge& confirm, const ConfirmSave& confirm_save = {});
// Each conflict with its choice left as it is: what the user gets by saying yes to everything.
bool merge_with_defaults(store::MergePlan& plan);

// The system's files.
xlsx::Workbook load();
store::LoadedFile load_for_change();
void save(const xlsx::Workbook& workbook);
store::DataFileLocation locate_data_file();
std::optional<std::string> office_lock_file_name(const std::string& directory, const std::string& file_name);
std::vector<store::ConflictCopy> find_conflict_copies();
std::set<int> ids_in_conflict_copies();
bool watch_for_conflict_copies(const std::string& directory);
std::optional<store::SyncClient> synced_folder(const std::string& directory);

// An ID drawn as a registration draws it.
int generate_id(const xlsx::Workbook& workbook, const std::set<int>& also_taken = {});

// The rows of a listing but its first (the header row), each split at its tabs into a record.
std::vector<store::record> records_of_listing(const std::string& listing);

}  // namespace test_support
