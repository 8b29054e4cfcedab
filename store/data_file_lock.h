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
// file created exclusively beside the data file (which file servers honour across machines,
// unlike advisory locks), holding the holder's host, process and time, and removed when the
// lock is let go. A lock whose holder on this host is gone, or that is older than stale_after,
// is taken over. Waits at most `patience` for another copy to finish, then throws StoreError
// at Step::busy. Where the filesystem cannot create the lock file at all, the change goes on
// unlocked: the check before replacing the file still keeps it from overwriting another's save.
class DataFileLock {
public:
    static constexpr std::chrono::milliseconds default_patience{3000};
    // Every action is over in well under a second, even on a slow file server; a lock this old
    // belongs to a copy that stopped without letting go (on another machine, where its process
    // cannot be looked up).
    static constexpr std::chrono::seconds stale_after{30};

    explicit DataFileLock(std::chrono::milliseconds patience = default_patience);
    ~DataFileLock();
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

    const DataFileLocation& location() const { return location_; }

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
