// Waiting in line for the lock: the places copies take after one another, and the lock handed on.
#include <optional>

#include "lease/data_file_lock.h"
#include "lease/held_tokens.h"
#include "lease/lock_file_io.h"
#include "lease/lock_taker.h"

namespace store {

namespace {

// A line longer than this is not walked along: the copy waits as it would without a line.
constexpr int longest_walk = 32;
// How often the line may move on while the copy ahead of this one has not been seen holding the
// lock, before this copy takes it for gone and walks the line again.
constexpr int moves_before_rewalk = 4;

}  // namespace

void DataFileLock::stand_in_line(const std::string& holding)
{
    // The head of the line first: the copy there is handed the lock by whoever holds it. Where it
    // is taken, after the copy there, and so on to the end of the line.
    std::string path = line_head_name(lock_path_);
    std::string ahead;
    // Past the head, each place is read first: the walk costs a round trip for each copy waiting.
    bool make = true;
    for (int step = 0; step < longest_walk; ++step) {
        if (place_ && path == place_path_)
            return;
        FsResult made{FsError::exists, {}};
        if (make && place_) {
            made = fs_.rename(place_path_, path, false);
        } else if (make) {
            std::unique_ptr<OpenFile> file;
            const std::chrono::nanoseconds sent = fs_.elapsed();
            made = fs_.create(path, file, NewFileAccess::readable_by_all);
            if (made) {
                if (!file->rewrite(lock_file_content(content_))) {
                    file->close();
                    fs_.remove(path);
                    no_line_ = true;
                    return;
                }
                place_ = std::move(file);
                renewed_at_ = sent;
            }
        }
        if (made) {
            place_path_ = path;
            ahead_ = ahead;
            ahead_held_ = false;
            unmoved_ = 0;
            free_looks_ = 0;
            return;
        }
        if (made.error == FsError::not_found && place_) {
            // This copy's place is gone, handed over most likely: the next look tells.
            place_gone_ = true;
            return;
        }
        if (made.error != FsError::exists) {
            // Not to be had here (a filesystem that refuses such names): waits out of line.
            if (!place_)
                no_line_ = true;
            return;
        }
        const std::optional<std::string> text = read_lock_content(fs_, path);
        const std::optional<LockFileContent> there = text ? parse_lock_file(*text) : std::nullopt;
        // Free: made there next.
        make = !text;
        if (make)
            continue;
        // Being made this moment: walked again at the next try.
        if (text->empty())
            return;
        if (!there || !is_token(there->token) || there->token == content_.token) {
            // Not meibo's: waits out of line, or where its place is.
            if (!place_)
                no_line_ = true;
            return;
        }
        // The holder's lock, on its way out with nobody waiting: tried for at once.
        if (there->token == holding)
            return;
        ahead = there->token;
        path = successor_name(lock_path_, ahead);
        make = false;
    }
    if (!place_)
        no_line_ = true;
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
        // Handed over from the head of the line.
        hold_place(true);
        return true;
    }
    if (place_gone_) {
        // Its place was not where it was left, and the lock is not this copy's: moved up to the
        // head by the holding it stood after, or on from there onto the lock's name since the look
        // just made. Else, looked at once more, it was taken over after being handed (this copy
        // stopped a long while), and this copy tries again from the start.
        if (seen_gone_) {
            drop_place();
            return false;
        }
        const std::string head = line_head_name(lock_path_);
        const std::optional<std::string> text = read_lock_content(fs_, head);
        const std::optional<LockFileContent> there = text ? parse_lock_file(*text) : std::nullopt;
        seen_gone_ = !there || there->token != content_.token;
        if (!seen_gone_) {
            place_path_ = head;
            ahead_.clear();
            place_gone_ = false;
        }
        return false;
    }
    const bool at_head = ahead_.empty();
    if (free) {
        // Free, or surely let go of: taken from the head at once, from further back once it stays
        // free or the copy ahead has had its turn.
        if (!at_head && !ahead_held_ && ++free_looks_ < 2)
            return false;
        const FsResult moved = fs_.rename(place_path_, lock_path_, false);
        if (moved) {
            hold_place(false);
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
    if (at_head)
        return false;
    if (holding == ahead_)
        ahead_held_ = true;
    else if (line_moved_ && !ahead_held_)
        ++unmoved_;
    // The copy ahead left the head for the lock, or had its turn: this copy moves up to the head.
    // One ahead that is seen to have no turn while the line moves on stopped waiting: this copy
    // walks the line again from its head.
    if (ahead_held_ || unmoved_ > moves_before_rewalk)
        stand_in_line(holding);
    return false;
}

void DataFileLock::hold_place(bool handed)
{
    file_ = std::move(place_);
    place_path_.clear();
    place_gone_ = false;
    seen_gone_ = false;
    from_line_ = true;
    lost_ = false;
    note_held(content_.token, true);
    // Taken from its place, the lock free: the copy standing after this one moves up to the head
    // at once, as the holder that hands the lock on moves it.
    if (!handed)
        fs_.rename(successor_name(lock_path_, content_.token), line_head_name(lock_path_), false);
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
    seen_gone_ = false;
    ahead_.clear();
    ahead_held_ = false;
}

void DataFileLock::leave_line() noexcept
{
    if (!place_)
        return;
    try {
        // Said first, should the lock be handed to it on the way: whoever finds it so takes it over.
        content_.left = true;
        place_->rewrite(lock_file_content(content_));
        place_->close();
        place_.reset();
        // Then moved aside and removed, where it is still this copy's place.
        const std::string aside = temporary_name(lock_path_, fs_.unique_token());
        if (!fs_.rename(place_path_, aside, true))
            return;
        const std::optional<std::string> text = read_lock_content(fs_, aside);
        const std::optional<LockFileContent> there = text ? parse_lock_file(*text) : std::nullopt;
        if (there && there->token == content_.token)
            fs_.remove(aside);
        else
            fs_.rename(aside, place_path_, false);
    } catch (...) {
        // Left to be taken over once unchanged for a lease.
    }
}

}  // namespace store
