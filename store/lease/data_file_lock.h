#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "folder/data_file_location.h"
#include "lease/lock_file.h"
#include "store/file_system.h"
#include "store/questions.h"

namespace store {

class LockTaker;

// Keeps other running copies of the program, on this machine or on others sharing the folder,
// from changing the data file while this one does. The lock is a file made exclusively beside the
// data file (which file servers honour across machines, unlike advisory locks), naming its holder
// and a token of this holding, and it is a lease: the holder renews it by rewriting it (its number
// of renewals goes up) while it works, and puts no file in place unless, read back just before,
// the lock file is still its own and the lease has at least `margin` left, counted from when the
// renewal was sent. Another copy takes a lock over only once it is surely let go, and never while
// it sees it renewed: once the copy has seen the lock file unchanged for a renewal interval and its
// holder on this machine has ended (a clone of this machine names processes that do not run here),
// or the file server's clock dates its last renewal `long_past` beyond its lease; else once it has
// seen it unchanged for a whole lease. No clock of another machine is trusted, nor any cache of the
// lock file's attributes. A lock, this copy's own included, is removed only after being moved aside
// under a name of this copy's and found there to be the one meant.
//
// Copies that wait are served in the order the file server took their places in line (the head,
// line_head_name, and after it files naming the copy before, successor_name), each holding the lock
// its copy is to have: the holder lets go by moving the head onto the lock file's name, and moves
// the second up to the head. A copy that registers again right after letting go finds the lock
// handed on and stands at the end of the line.
class DataFileLock {
public:
    static constexpr std::chrono::seconds lease{30};
    // What must be left of the lease when a file is put in place: the longest a replace may take.
    static constexpr std::chrono::seconds margin{10};
    // A lease with less than this left is renewed at the next step of the work.
    static constexpr std::chrono::seconds renew_below{20};
    // A working holder renews every lease - renew_below (10 s) at the next step of its work: a
    // lock seen unchanged for less than this, those 10 s and a step's slack, is taken for renewed,
    // whoever holds it.
    static constexpr std::chrono::seconds renewal_interval{15};
    // A lock file that names no holder yet is being made; one that stays so this long was left
    // by a copy that stopped while making it.
    static constexpr std::chrono::seconds unnamed_after{5};
    static constexpr std::chrono::seconds long_past{150};
    // How long a change waits for a lock that has stopped changing but cannot be taken over (a
    // lock file another program keeps from being moved) before giving up. A holder seen renewing
    // or handing over is waited for as long as the waiter does not stop.
    static constexpr std::chrono::seconds default_patience{90};

    // Takes the lock of the data file at `location`. Throws StoreError: Step::busy once the lock
    // file has not changed for `patience`, Step::cancelled when `questions` says to stop waiting.
    // Where the filesystem cannot make the lock file at all, the change goes on unlocked: the check
    // before the file is replaced still keeps it from overwriting another's save.
    DataFileLock(FileSystem& file_system, const DataFileLocation& location, Questions* questions = nullptr,
                 std::chrono::milliseconds patience = default_patience);
    ~DataFileLock();
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

    const DataFileLocation& location() const { return location_; }
    const std::string& path() const { return lock_path_; }
    bool locked() const { return file_ != nullptr; }
    // This holding's token, which names its new data file (new_data_file_name).
    const std::string& token() const { return content_.token; }

    // Between the steps of long work: renews the lease when it runs low, else does nothing.
    void keep_alive();
    // Just before a file is put in place: whether the lock file is still this one's, read back now,
    // with at least `margin` of the lease left (renewed first where less is left). False: the lock
    // was taken over, so the change must start again. True when working without a lock file.
    bool may_replace();
    // Whether this holding may have been taken over: may_replace found the lock file another's, or
    // the lease ran out on this copy's clock. A change that could not be saved for this reason is
    // made again; no other program is involved.
    bool lease_lost() const;

private:
    // Makes the lock file with `text` in it and holds it; the error when it cannot be made. Throws
    // StoreError when it was made but could not be written.
    FsResult create(const std::string& text);
    void renew();
    std::chrono::nanoseconds lease_left() const;
    void release();
    // A move at release, tried again for a few seconds while another program holds the file open.
    FsResult move_for_release(const std::string& from, const std::string& to, bool replace);
    // Removes the lock moved to `aside` where it is this holding's, the place of the copy waiting
    // next, at `successor` unless empty, moved onto the lock file's name first; else puts it back.
    // True when it was this holding's.
    bool remove_if_own(const std::string& aside, const std::string& successor);

    // Waiting in line (lock_line.cpp). A look while in line costs one round trip, a move of the
    // place one more; taking a place two, and one more for each copy already waiting.
    // Takes a place in line, or moves this copy's place up: at the head, else after the copy
    // there, and so on to the end of the line. `holding` is the lock's holder as last seen.
    void stand_in_line(const std::string& holding);
    // In line: whether the lock is this copy's now, handed over, or free and taken.
    bool my_turn(LockTaker& taker);
    // Holds the lock its place became, `handed` over or taken free.
    void hold_place(bool handed);
    // Out of line, an exception on its way: the place says it was left, so that whoever hands it
    // the lock, or finds it handed, takes it over at once.
    void leave_line() noexcept;
    void drop_place();
    // Whether the next pause is short: this copy is next, or the line moved.
    bool waits_near() const { return place_ && (ahead_.empty() || ahead_held_ || line_moved_); }

    FileSystem& fs_;
    DataFileLocation location_;
    std::string lock_path_;
    LockFileContent content_;
    std::unique_ptr<OpenFile> file_;
    std::chrono::nanoseconds renewed_at_{0};  // when the last renewal that landed was sent
    bool lost_ = false;
    bool from_line_ = false;  // this holding was handed over, or taken from a place in line

    std::unique_ptr<OpenFile> place_;  // this copy's place in line, while it waits there
    std::string place_path_;
    std::string ahead_;            // the copy this copy's place is after; empty at the head
    bool ahead_held_ = false;      // that copy was seen holding the lock
    bool line_moved_ = false;      // the holding changed at the last look
    std::string last_holding_;
    bool place_gone_ = false;      // the place was not found where this copy had it
    bool seen_gone_ = false;       // and a look since found the lock another's
    int free_looks_ = 0;           // looks in a row that found the lock free
    int unmoved_ = 0;              // holdings seen since this copy's place was made, none ahead_'s
    bool no_line_ = false;         // the line cannot be used here
};

}  // namespace store
