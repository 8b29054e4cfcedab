#pragma once

#include <stdexcept>
#include <string>

namespace store {

// The step of an action at which it failed; the window chooses its sentence from it.
enum class Step {
    create,      // creating the data file at start-up
    read,        // reading the data file
    change,      // the loaded sheet refused the change
    write,       // writing the data file
    busy,        // another running copy kept the data file too long
    cancelled,   // the user stopped waiting for another running copy
    no_free_id,  // every ID is taken
};

// Why an action failed, as far as the user can act on it; the window says each in the user's words.
enum class Cause {
    unexpected,               // nothing the store foresaw
    file_not_found,           // moved or deleted
    is_directory,             // a folder has the data file's name
    unreadable,               // no permission to read it
    not_a_regular_file,       // a pipe or a device has its name
    empty_file,
    not_a_workbook,           // some other kind of file
    encrypted,                // protected by a password
    damaged_zip,
    missing_part,             // a part the workbook needs is missing
    malformed_xml,
    forbidden_dtd,            // a document type declaration, which is never read
    not_a_worksheet,          // the sheet shown on opening is a chart sheet or the like
    bad_cell,
    sheet_not_editable,       // a sheet format that cannot be written
    sheet_out_of_order,       // rows or cells repeated or out of order
    sheet_full,               // the sheet's last row is in use
    too_large,                // too large, or compressed data out of all proportion
    write_failed,
    write_forbidden,          // a read-only file, folder, medium or filesystem
    owner_only,               // only the file's owner may replace it in this folder
    disk_full,
    lock_failed,              // the lock file cannot be made or checked
    wait_cancelled,           // the user stopped waiting for another running copy
    no_free_id,               // every ID from FIRST_ID to LAST_ID is taken
    too_large_to_list,
    open_in_spreadsheet,      // refused while a spreadsheet program has the file open
    open_in_another_program,  // another program holds the file open so that it cannot be replaced
    held_open_unreadable,     // another program holds the file open so that it cannot be read
    changed_elsewhere,        // another program rewrote the file at every attempt to save
    folder_not_writable,      // the folder (path()) does not let the user make files in it
    folder_missing,           // the folder (path()) is gone
    busy,                     // another running copy held the lock (path()) longer than a change waits
    lock_not_a_file,          // something other than a file is where the lock file (path()) is kept
    lock_not_removable,       // a lock file (path()) left by a copy that ended cannot be removed
};

// The one failure type of the record store: the step, the cause, and what the cause names.
// what() is for the log: the data file, the cause's name, then the technical detail (often the
// system's English text) in parentheses.
class StoreError : public std::runtime_error {
public:
    StoreError(Step step, Cause cause, std::string detail = {}, std::string path = {}, std::string holder_host = {},
               long long holder_since = 0);
    Step step() const { return step_; }
    Cause cause() const { return cause_; }
    // The system's or a library's own text; empty where there is none.
    const std::string& detail() const { return detail_; }
    // The folder or lock file the cause names; empty for other causes.
    const std::string& path() const { return path_; }
    // Cause::busy: the other copy's machine (empty when not known) and when it took the lock,
    // seconds since 1970 on its own clock (0: not known).
    const std::string& holder_host() const { return holder_host_; }
    long long holder_since() const { return holder_since_; }

private:
    Step step_;
    Cause cause_;
    std::string detail_;
    std::string path_;
    std::string holder_host_;
    long long holder_since_ = 0;
};

// The cause's name in the code, for the log.
const char* cause_name(Cause cause);

}  // namespace store
