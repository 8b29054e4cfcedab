#pragma once

#include <chrono>
#include <string>

namespace store {

// Where the data file really is: the folder and name of the file that a chain of symbolic
// links at EXCEL_FILE ends at; the working directory and EXCEL_FILE when nothing is there.
struct DataFileLocation {
    std::string directory;  // absolute
    std::string file_name;
};
DataFileLocation locate_data_file();

// The lock file kept beside the data file called `file_name` while a change is made.
std::string lock_file_name(const std::string& file_name);

// Keeps other running copies of the program, on this machine or on another one that shares the
// folder, from changing the data file between one action's load and its save. The lock is a
// file put in place exclusively beside the data file (which file servers honour across machines,
// unlike advisory locks), complete from its first moment, naming its holder: host, boot, PID
// namespace, process and the process's start. A holder on this machine (same host, boot and PID
// namespace) is asked directly: its lock is taken over once it has ended, never while it runs.
// Any other lock is judged by its age on the file server's clock (its modification time against
// that of a file just written in the same folder), and taken over once older than stale_after; one
// dated in the future is dated now, so it waits at most that long. A lock is only ever removed
// after being moved aside and found to be the one judged or owned. Waits at most `patience` for
// another copy to finish, then throws StoreError at Step::busy. Where the filesystem cannot
// create the lock file at all, the change goes on unlocked: the check before replacing the file
// still keeps it from overwriting another's save.
class DataFileLock {
public:
    static constexpr std::chrono::milliseconds default_patience{3000};
    // Every action is over in well under a second, even on a slow file server; a lock this old
    // belongs to a copy that stopped without letting go (on another machine, where its process
    // cannot be looked up).
    static constexpr std::chrono::seconds stale_after{30};
    // A lock file without a holder that can be read is one left by a copy that stopped while
    // making it (on a filesystem where it cannot be made complete at once) after this long.
    static constexpr std::chrono::seconds unreadable_stale_after{5};

    explicit DataFileLock(std::chrono::milliseconds patience = default_patience);
    ~DataFileLock();
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

    const DataFileLocation& location() const { return location_; }

    // Whether the lock file is still this one's (true when working without one): false once
    // another copy took it over, having judged this one gone.
    bool still_held() const;

private:
    DataFileLocation location_;
    std::string lock_path_;
    std::string content_;  // as written into the lock file; empty when no lock file is held
};

// Whether the lock file and the check that the data file is unchanged before it is replaced are
// in force (they are unless a test switches them off, to show what they prevent).
bool shared_folder_protection();
void set_shared_folder_protection(bool on);

}  // namespace store
