/*
 * Carries one change from the save of the data file into this PC's journal. read() loads the
 * journals and this PC's name, add() numbers the entry from them and may mark the workbook, and
 * saved() writes the journal once the workbook is saved. They must run in that order, as add() and
 * saved() work from what read() left. Where `synced_` is false, all three do nothing.
 */
#include "journal/journalled_change.h"

#include <algorithm>

#include "errors/errors.h"
#include "folder/data_file_location.h"
#include "journal/replay.h"

namespace store {

void JournalledChange::read()
{
    if (!synced_)
        return;
    directory_ = locate_data_file(fs_).directory;
    pc_ = pc_name(fs_);
    journals_ = read_journals(fs_, directory_);
}

void JournalledChange::add(xlsx::Workbook& workbook, JournalEntry entry)
{
    if (!synced_)
        return;
    entry.pc = pc_;
    entry.counter = own().last + 1;
    entry.time = fs_.wall_clock_seconds();
    const auto marks = journal_marks(workbook);
    const auto mark = marks.find(pc_);
    const bool undecided = marks.empty() && std::any_of(journals_.begin(), journals_.end(), [](const auto& journal) {
                               return !journal.second.entries.empty();
                           });
    // A mark stands for every change up to it, so it may only move on from the change directly
    // before. For entry 8, a mark of 7 becomes 8; a mark of 6 stays, or change 7 would never be
    // replayed.
    if (!undecided && (mark == marks.end() ? 0 : mark->second) >= entry.counter - 1)
        workbook.set_custom_property(journal_mark_name(pc_), std::to_string(entry.counter));
    entry_ = std::move(entry);
}

void JournalledChange::saved(const xlsx::Workbook& saved)
{
    if (!synced_ || (!entry_ && !journals_.count(pc_) && journals_.empty()))
        return;
    Journal journal = own();
    if (entry_) {
        journal.last = entry_->counter;
        journal.entries.push_back(*entry_);
    }
    journal.seen = journal_marks(saved);
    try {
        write_journal(fs_, directory_, std::move(journal), journals_);
    } catch (const StoreError&) {
        // The change is saved in the data file, and so reported; only a version of the file
        // that the sync client drops can now lose it, as before there were journals.
    }
}

Journal JournalledChange::own() const
{
    const auto it = journals_.find(pc_);
    if (it != journals_.end())
        return it->second;
    Journal journal;
    journal.pc = pc_;
    return journal;
}

}  // namespace store
