#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/file_system.h"
#include "store/questions.h"
#include "store/record.h"
#include "store/store_error.h"

namespace store {

class DataFileLock;

// The record store: the data file and the records in it. Each action is one whole action on the
// file: it loads the file afresh and, for a change, saves it before returning. Failures are
// thrown as StoreError, which names the step that failed. Every file, folder, clock and random
// call goes through `file_system`; every question goes to `questions`, and where there is none
// (nullptr), nobody is asked: changes are saved, waits last their whole patience, merges take
// each conflict's default.
class RecordStore {
public:
    explicit RecordStore(FileSystem& file_system = system_file_system(), Questions* questions = nullptr);
    // Lets go of a lock a change kept (finish_change).
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // With `later`, a registration or an update returns as soon as its file is in place, the
    // change saved for good, still holding the data file's lock: letting go of it (a few calls,
    // each a round trip to a file server) is left to finish_change(), which the next action of
    // this store and its end call where it was not called before. Without (the default), every
    // action lets go of the lock before it returns.
    void let_go_after_result(bool later) { let_go_later_ = later; }
    // Lets go of the lock the last change kept, where it kept one. Never throws: a lock that
    // cannot be let go of is left to its lease, as it is where a program ends half-way.
    void finish_change();

    // Creates the data file holding only the header row if nothing of that name exists.
    void ensure_data_file();

    // The sheet every action reads and writes: the active sheet (the one a spreadsheet program
    // shows on opening), or, when that does not start with HEADER_ROW and exactly one other
    // worksheet does, that one; and whether it starts with HEADER_ROW (columns A to G of row 1;
    // nothing further is read).
    data_sheet find_data_sheet();

    // Stores `fields` as a new row below the last row in use, under an ID that no row carries yet
    // nor a conflict copy beside the data file (fields[1] is ignored); returns that ID, or nullopt
    // when the user said not to save. `below_table`, where given, tells whether the row went below
    // everything, out of the register's table, as something stood right below that table.
    std::optional<int> register_record(const record& fields, bool* below_table = nullptr);

    // Search and update look at every row from row 1 down and take the first whose column-B text
    // equals the typed ID. A register's row 1 is its header, whose "ID" never equals digits; a
    // sheet whose row 1 is not the header is taken to start with a record, which both find and
    // change. Digits of any script, in the typed ID and in the cell alike, compare as the ASCII
    // digit of the same value; nothing else is folded.

    // The first row whose ID matches `search_id`, its cells A to G rendered as text; nullopt when
    // no row matches.
    std::optional<found_row> search_record(std::string_view search_id);

    // Writes the texts of `fields` (fields[1] is ignored) into the first row whose ID matches
    // `search_id`, measured against `base`, what the search showed, when that was searched by an
    // ID that reads as `search_id`: the row written is the one the search showed if it still
    // carries the ID, else the first that does; a field that reads as its base leaves its cell
    // untouched whatever the cell holds now. Where that row now holds another person, or a
    // changed field's cell no longer reads as its base either, the user is asked first. Without
    // such a base, every field that reads otherwise than its cell is written. A field that reads
    // as its cell already is not written. `row`, when given, receives the number of the row the
    // record is in.
    UpdateResult update_record(std::string_view search_id, const record& fields,
                               const std::optional<update_base>& base = std::nullopt, std::uint32_t* row = nullptr);

    // Every row from row 1 to the last row in use, columns A to the last column in use, rendered
    // as text, tab between cells and a line feed after each row.
    std::string list_all();

    // Merges the conflict copies beside the data file into it, record by record, once the user
    // says so: a record whose ID the file lacks is added as it is; one under an ID the file holds
    // otherwise is merged as its choice says. A copy that the file's records already cover adds
    // nothing. Once the file is saved, every copy merged is moved into MERGED_COPIES_FOLDER (never
    // deleted, never overwriting), unless it changed meanwhile: that one stays for the next time.
    // A copy that cannot be read stays where it is, and so does one that is not a copy of this
    // register (CopySummary::this_register). What is merged is what the user was asked about: a
    // copy that appeared or changed since the question stays for the next one.
    // Looking costs one listing of the folder: called before each action, copies are found in any
    // folder as soon as a sync client makes them.
    MergeOutcome merge_conflict_copies();

    // The folder the data file is in, as an absolute path (where that can be told).
    std::string data_file_folder();
    // The conflict copies of the data file beside it now, by name.
    std::vector<std::string> conflict_copy_names();
    // The name of the file a spreadsheet program keeps beside the data file while it has it open;
    // nullopt when there is none.
    std::optional<std::string> spreadsheet_lock_file_name();

private:
    // The data file's folder as the last look for conflict copies listed it, and when that was
    // sent: the change that follows it reads what it needs of the folder from there while fresh.
    struct Listing {
        std::string directory;
        std::vector<std::string> names;
        std::chrono::nanoseconds sent{0};
    };
    std::optional<Listing> take_listing() { return std::exchange(listing_, std::nullopt); }

    FileSystem& fs_;
    Questions* questions_;
    std::optional<Listing> listing_;  // taken by the next change
    bool let_go_later_ = false;
    std::unique_ptr<DataFileLock> kept_lock_;  // let go of by finish_change
};

}  // namespace store
