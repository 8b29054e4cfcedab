#pragma once

#include <chrono>

namespace store {

// Keeps other running copies of the program from changing the data file between one action's
// load and its save. The lock is advisory, taken on the data file's directory, so it leaves no
// file behind. Waits at most `patience` for another copy to finish, then throws StoreError
// at Step::busy.
class DataFileLock {
public:
    static constexpr std::chrono::milliseconds default_patience{3000};

    explicit DataFileLock(std::chrono::milliseconds patience = default_patience);
    ~DataFileLock();
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace store
