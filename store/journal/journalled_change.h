#pragma once

#include <map>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "store/file_system.h"
#include "xlsx/workbook.h"

namespace store {

// A change this PC saves into a data file that a sync client keeps, to go into its journal.
class JournalledChange {
public:
    JournalledChange(FileSystem& fs, bool synced) : fs_(fs), synced_(synced) {}

    // The journals as they are now; call in the change, under the lock.
    void read();
    const std::map<std::string, Journal>& journals() const { return journals_; }
    bool active() const { return synced_; }

    // Marks `entry` as held by `workbook`, which is to be saved with it, where the file holds
    // every change of this PC before it (otherwise those are replayed later, this one with them).
    // A file that holds no mark at all while journals hold changes is left so: whether it is to
    // take them is asked before the next action (unmarked_file_replay), which a mark would skip.
    void add(xlsx::Workbook& workbook, JournalEntry entry);

    // Once `saved` is saved: the entry goes into this PC's journal, with what the file now holds.
    void saved(const xlsx::Workbook& saved);

private:
    Journal own() const;

    FileSystem& fs_;
    bool synced_;
    std::string directory_;
    std::string pc_;
    std::map<std::string, Journal> journals_;
    std::optional<JournalEntry> entry_;
};

}  // namespace store
