// Waiting in line for the lock: the places copies take after one another, and the lock handed on.
#include <optional>
#include <cstdio>
#include <cstdlib>

#include "lease/data_file_lock.h"
#include "lease/held_tokens.h"
#include "lease/lock_file_io.h"
#include "lease/lock_taker.h"

namespace store {

namespace {

// A line longer than this is not walked along: the copy waits as it would without a line.
constexpr int longest_walk = 32;

}  // namespace

void trace_line(FileSystem& fs, const std::string& who, const std::string& what)
{
    static const bool on = std::getenv("LOCKTRACE") != nullptr;
    if (on)
        std::fprintf(stderr, "%8lld %s %s\n", (long long)(fs.elapsed().count() / 1000000), who.substr(0, 6).c_str(), what.c_str());
}

void DataFileLock::stand_after(const std::string& ahead, bool held)
{
    ahead_ = ahead;
    ahead_held_ = held;
    walking_ = true;
    steps_ = 0;
    // At once, while the holding looked at still holds: a place after one that let go meanwhile is
    // moved on at the next look, behind copies that came later.
    while (walking_)
        walk_line();
}

void DataFileLock::walk_line()
{
    const std::string path = successor_name(lock_path_, ahead_);
    FsResult made;
    if (place_) {
        // Passed over: this copy's place moves, whoever waits behind it coming along.
        made = fs_.rename(place_path_, path, false);
    } else {
        std::unique_ptr<OpenFile> file;
        const std::chrono::nanoseconds sent = fs_.elapsed();
        made = fs_.create(path, file, NewFileAccess::readable_by_all);
        if (made) {
            if (!file->rewrite(lock_file_content(content_))) {
                file->close();
                fs_.remove(path);
                walking_ = false;
                no_line_ = true;
                return;
            }
            place_ = std::move(file);
            renewed_at_ = sent;
        }
    }
    if (made) {
        trace_line(fs_, content_.token, "place after " + ahead_.substr(0,6));
        place_path_ = path;
        walking_ = false;
        behind_holder_ = ahead_held_;
        free_looks_ = 0;
        return;
    }
    if (made.error != FsError::exists) {
        // Not to be had here (a filesystem that refuses such names): waits out of line. A place
        // that vanished before it could be moved was handed the lock, or left: looked at next.
        walking_ = false;
        if (made.error != FsError::not_found || !place_)
            no_line_ = true;
        else
            place_gone_ = true;
        return;
    }
    // Taken: the copy there is next after ahead_; this copy's place is after it.
    const std::optional<std::string> text = read_lock_content(fs_, path);
    const std::optional<LockFileContent> there = text ? parse_lock_file(*text) : std::nullopt;
    if (++steps_ > longest_walk) {
        // A line that does not end: waits out of line, or where its place is.
        walking_ = false;
        no_line_ = true;
        return;
    }
    // Gone meanwhile: tried again.
    if (!text)
        return;
    if (!there || !is_token(there->token) || there->token == content_.token) {
        // Not meibo's: waits out of line, or where its place is.
        walking_ = false;
        no_line_ = true;
        return;
    }
    if (there->token == ahead_) {
        trace_line(fs_, content_.token, "ahead letting go");
        // The holding ahead is letting go of its lock this moment, nobody waiting after it: the
        // lock is tried for at once.
        walking_ = false;
        behind_holder_ = place_ != nullptr;
        return;
    }
    ahead_ = there->token;
    ahead_held_ = false;
}

bool DataFileLock::my_turn(LockTaker& taker)
{
    line_moved_ = false;
    // Renewed as a held lock is, so that no copy takes it for one left behind.
    if (lease_left() < renew_below) {
        ++content_.renewal;
        const std::chrono::nanoseconds sent = fs_.elapsed();
        if (place_->rewrite(lock_file_content(content_)))
            renewed_at_ = sent;
    }
    const bool free = taker.try_take_over(content_);
    const std::string holding = free ? std::string() : taker.holding();
    if (!holding.empty() && holding == content_.token) {
        trace_line(fs_, content_.token, "handed");
        // Handed over by the holding before this copy's place.
        hold_place();
        return true;
    }
    if (place_gone_) {
        // Its place was not where it was left, and the lock is not this copy's: it was taken over
        // after being handed (this copy stopped a long while), or removed as left behind. This
        // copy tries again from the start.
        drop_place();
        return false;
    }
    if (free) {
        // Free, or surely let go of. The copy next after the last holding takes it at once; one
        // further back only once it stays free (the holding before it did not come for it).
        if (!behind_holder_ && ++free_looks_ < 2)
            return false;
        const FsResult moved = fs_.rename(place_path_, lock_path_, false);
        trace_line(fs_, content_.token, std::string("free; move place ") + (moved ? "ok" : "fail"));
        if (moved) {
            hold_place();
            return true;
        }
        // Another copy's lock is there now; or this copy's place is gone, handed over the moment
        // before most likely: the next look tells.
        place_gone_ = moved.error != FsError::exists;
        return false;
    }
    free_looks_ = 0;
    if (holding.empty())
        return false;
    line_moved_ = holding != last_holding_;
    last_holding_ = holding;
    if (holding == ahead_) {
        behind_holder_ = true;
        ahead_held_ = true;
    } else if (ahead_held_ && !no_line_ && is_token(holding)) {
        // The holding before this copy let go without handing over (another copy made the lock in
        // between): the place moves after the holding there now.
        trace_line(fs_, content_.token, "passed over by " + holding.substr(0,6));
        behind_holder_ = false;
        stand_after(holding, true);
    }
    return false;
}

void DataFileLock::hold_place()
{
    file_ = std::move(place_);
    place_path_.clear();
    place_gone_ = false;
    lost_ = false;
    note_held(content_.token, true);
    // A place made long ago is renewed at once, as the lease it stands for runs from its making.
    keep_alive();
}

void DataFileLock::drop_place()
{
    if (!place_)
        return;
    place_->close();
    place_.reset();
    place_path_.clear();
    place_gone_ = false;
    behind_holder_ = false;
    ahead_held_ = false;
}

void DataFileLock::leave_line() noexcept
{
    if (!place_)
        return;
    try {
        content_.left = true;
        place_->rewrite(lock_file_content(content_));
        place_->close();
        place_.reset();
    } catch (...) {
        // Handed over, it is taken over once unchanged for a lease.
    }
}

}  // namespace store
