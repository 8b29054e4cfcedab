#pragma once

#include <functional>
#include <memory>

#include "lease/data_file_lock.h"
#include "save/office_lock.h"
#include "store/file_system.h"
#include "store/questions.h"
#include "xlsx/workbook.h"

// One change of the data file, made afresh until it can be saved.
namespace store {

enum class ChangeResult { saved, nothing_to_save, not_saved };

// What a change made of the loaded workbook.
enum class Change { to_save, nothing_to_save, ask_first };

// Under the lock: load, `change`, then save unless the file changed since the load or the lock
// was lost, in which case all is done again on the new content. While a spreadsheet program has
// the file open, `questions` is asked first, with the lock let go; the change is then made
// afresh, as the file may have changed meanwhile. So is `ask_first` when the change returns
// Change::ask_first, needing the user's word before it can be made; each such question counts as
// an attempt. Without `questions`, nothing is asked and nothing looked for to ask about. Once the
// change is saved, `saved` is called with the workbook as saved, the lock still held. A `listing`
// of the folder made at the action's start spares looking at each name a spreadsheet program's
// lock file may have, while it is fresh. Where `kept` is given, the lock of a saved change is
// handed over there, still held, instead of let go before returning: letting go is then the
// caller's, by destroying it, and the result need not wait for it.
ChangeResult change_data_file(FileSystem& fs, Questions* questions, const std::function<Change(xlsx::Workbook&)>& change,
                              const std::function<bool()>& ask_first = {},
                              const std::function<void(const xlsx::Workbook&)>& saved = {},
                              const FolderListing* listing = nullptr, std::unique_ptr<DataFileLock>* kept = nullptr);

}  // namespace store
