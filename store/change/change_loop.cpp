#include "change/change_loop.h"

#include <optional>
#include <string>

#include "errors/errors.h"
#include "folder/data_file_location.h"
#include "lease/data_file_lock.h"
#include "save/data_file.h"
#include "save/office_lock.h"

namespace store {

namespace {

// How often a change is made afresh because the file changed under it before it could be saved.
constexpr int max_attempts = 5;
// How often it is made afresh because this copy's lease was taken over before it could save (a
// machine or link so slow that the lock was judged let go): no other program is involved.
constexpr int max_leases_lost = 20;

// Saves the change under `lock`; false when the file changed meanwhile or the lock was lost.
bool save_change(FileSystem& fs, const LoadedFile& loaded, DataFileLock& lock)
{
    try {
        return save_if_unchanged(fs, loaded, lock);
    } catch (const StoreError& e) {
        // Some file servers refuse to replace a file a spreadsheet program has open.
        if (e.step() == Step::write && e.cause() != Cause::disk_full &&
            office_lock_file_name(fs, lock.location().directory, lock.location().file_name))
            throw data_file_error(Step::write, Cause::open_in_spreadsheet, e.what());
        throw;
    }
}

}  // namespace

ChangeResult change_data_file(FileSystem& fs, Questions* questions, const std::function<Change(xlsx::Workbook&)>& change,
                              const std::function<bool()>& ask_first,
                              const std::function<void(const xlsx::Workbook&)>& saved, const FolderListing* listing,
                              std::unique_ptr<DataFileLock>* kept)
{
    bool asked = false;
    int leases_lost = 0;
    for (int attempt = 0; attempt < max_attempts;) {
        std::optional<std::string> holder;
        Change made = Change::nothing_to_save;
        {
            auto held = std::make_unique<DataFileLock>(fs, locate_data_file(fs), questions);
            DataFileLock& lock = *held;
            LoadedFile loaded = load_for_change(fs, &lock);
            made = change(loaded.workbook);
            if (made == Change::nothing_to_save)
                return ChangeResult::nothing_to_save;
            if (made == Change::to_save) {
                if (questions && !asked)
                    holder = office_lock_holder(fs, lock.location().directory, lock.location().file_name, listing);
                if (!holder) {
                    if (save_change(fs, loaded, lock)) {
                        if (saved)
                            saved(loaded.workbook);
                        if (kept)
                            *kept = std::move(held);
                        return ChangeResult::saved;
                    }
                    // Counted against another program only while the lock is still this copy's.
                    if (!lock.lease_lost() && lock.may_replace()) {
                        ++attempt;
                    } else if (++leases_lost == max_leases_lost) {
                        throw StoreError(Step::busy, Cause::busy, {}, lock.path());
                    }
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
        if (!questions->save_while_open(*holder))
            return ChangeResult::not_saved;
    }
    throw data_file_error(Step::busy, Cause::changed_elsewhere);
}

}  // namespace store
