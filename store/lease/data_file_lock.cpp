#include "lease/data_file_lock.h"

#include <algorithm>

#include "errors/errors.h"
#include "lease/held_tokens.h"
#include "lease/lock_file_io.h"
#include "lease/lock_taker.h"
#include "store/store_error.h"

namespace store {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds first_pause{20};
constexpr std::chrono::milliseconds longest_pause{500};
// How long a lock file that another program holds open is tried again at release.
constexpr std::chrono::seconds release_tries{3};

std::chrono::milliseconds in_milliseconds(std::chrono::nanoseconds duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

// The pauses between tries at making the lock file while another copy holds it: each twice the
// last, up to longest_pause, until the user stops waiting, or the lock file has not changed for
// the whole patience and still could not be taken over.
class Waiting {
public:
    Waiting(FileSystem& fs, const std::string& lock_path, Questions* questions, std::chrono::milliseconds patience,
            const std::string& token)
        : fs_(fs),
          lock_path_(lock_path),
          questions_(questions),
          patience_(patience),
          start_(fs.elapsed()),
          // Spreads the looks of copies that wait at once.
          jitter_(std::stoull(token.substr(0, 4), nullptr, 16) % 16)
    {
    }

    // Pauses before the next try. Throws StoreError: Step::cancelled when the user stops waiting,
    // Step::busy once the lock `taker` last looked at has stayed as it is for the patience. A copy
    // `near` its turn looks again soon.
    void pause(const LockTaker& taker, bool near)
    {
        const std::chrono::nanoseconds now = fs_.elapsed();
        const LockWait wait{lock_path_,           taker.holder(),   taker.since(), in_milliseconds(now - start_),
                            taker.held_for(now), taker.renewing()};
        if (questions_ && !questions_->keep_waiting(wait))
            throw data_file_error(Step::cancelled, Cause::wait_cancelled);
        if (now - std::max(start_, taker.changed_at()) >= patience_)
            throw StoreError(Step::busy, Cause::busy, {}, lock_path_, taker.holder(), taker.since());
        if (near)
            pause_ = first_pause;
        fs_.pause(pause_ + jitter_);
        pause_ = std::min(pause_ * 2, longest_pause);
    }

private:
    FileSystem& fs_;
    const std::string& lock_path_;
    Questions* questions_;
    std::chrono::milliseconds patience_;
    std::chrono::nanoseconds start_;
    std::chrono::milliseconds jitter_;
    std::chrono::milliseconds pause_ = first_pause;
};

}  // namespace

DataFileLock::DataFileLock(FileSystem& file_system, const DataFileLocation& location, Questions* questions,
                           std::chrono::milliseconds patience)
    : fs_(file_system), location_(location), lock_path_(location.directory + "/" + lock_file_name(location.file_name))
{
    content_.holder = fs_.holder_here();
    content_.since = fs_.wall_clock_seconds();
    content_.token = fs_.unique_token();
    content_.lease = lease;
    const std::string text = lock_file_content(content_);

    LockTaker taker(fs_, location_, lock_path_);
    Waiting waiting(fs_, lock_path_, questions, patience, content_.token);
    try {
        for (;;) {
            if (place_) {
                if (my_turn(taker))
                    break;
            } else {
                const FsResult made = create(text);
                if (made)
                    break;
                // A filesystem without such files: go on without the lock file.
                if (made.error == FsError::unsupported)
                    return;
                // Being removed this moment (Windows): waited for.
                if (made.error != FsError::exists && made.error != FsError::in_use)
                    throw_lock_failure(made, location_, lock_path_);
                if (made.error == FsError::exists && taker.try_take_over(content_))
                    continue;
                // Held: this copy stands in line after the holding there.
                if (made.error == FsError::exists && !no_line_ && is_token(taker.holding()))
                    stand_in_line(taker.holding());
            }
            waiting.pause(taker, waits_near());
        }
    } catch (...) {
        leave_line();
        throw;
    }
    if (taker.took_over())
        taker.remove_leftovers();
}

FsResult DataFileLock::create(const std::string& text)
{
    std::unique_ptr<OpenFile> file;
    const std::chrono::nanoseconds sent = fs_.elapsed();
    const FsResult made = fs_.create(lock_path_, file, NewFileAccess::readable_by_all);
    if (!made)
        return made;
    FsResult written = file->rewrite(text);
    if (!written) {
        file->close();
        fs_.remove(lock_path_);
        // Some filesystems (FAT through FUSE) report a full disk as another error.
        std::uint64_t free_bytes = 0;
        if (fs_.free_space(location_.directory, free_bytes) && free_bytes < text.size())
            written.error = FsError::no_space;
        throw_lock_failure(written, location_, lock_path_);
    }
    file_ = std::move(file);
    renewed_at_ = sent;
    lost_ = false;
    from_line_ = false;
    note_held(content_.token, true);
    return made;
}

DataFileLock::~DataFileLock()
{
    try {
        release();
    } catch (...) {
        // Left to expire: nothing more can be done for it here.
    }
}

std::chrono::nanoseconds DataFileLock::lease_left() const
{
    return renewed_at_ + lease - fs_.elapsed();
}

void DataFileLock::renew()
{
    ++content_.renewal;
    const std::chrono::nanoseconds sent = fs_.elapsed();
    if (file_->rewrite(lock_file_content(content_)))
        renewed_at_ = sent;
}

void DataFileLock::keep_alive()
{
    if (file_ && lease_left() < renew_below)
        renew();
}

bool DataFileLock::may_replace()
{
    if (!file_)
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        keep_alive();
        if (read_lock_content(fs_, lock_path_) != lock_file_content(content_)) {
            lost_ = true;
            return false;
        }
        // The read took long (a slow link): the lease is renewed and read back again.
        if (lease_left() >= margin)
            return true;
    }
    lost_ = true;
    return false;
}

bool DataFileLock::lease_lost() const
{
    return lost_ || (file_ && lease_left() <= std::chrono::nanoseconds::zero());
}

void DataFileLock::release()
{
    if (!file_)
        return;
    // Closed first: Windows moves and removes a file only once nobody has it open.
    file_->close();
    file_.reset();
    note_held(content_.token, false);
    // However little of the lease seems gone, the request may reach the file server only after
    // another copy took the lock over (a frozen machine, a slow link): the lock file is moved
    // aside first, in one step, and only what turns out to be this holding's is removed. It is
    // moved to where the copy waiting next would have its place: a move that may not replace,
    // which both lets go and tells, at no cost, whether anyone waits.
    const std::string next = line_head_name(lock_path_);
    const FsResult moved = move_for_release(lock_path_, next, false);
    if (moved) {
        // A holding that came from the line hands the lock to the copy standing after it, should
        // that copy not have moved up yet (a slow link): none such waits after one that did not.
        remove_if_own(next, from_line_ ? successor_name(lock_path_, content_.token) : std::string());
        return;
    }
    // Else gone, taken over and let go of; or to be left to its lease.
    if (moved.error != FsError::exists)
        return;
    // A copy waits: the lock is moved aside, and once it turns out to be this holding's, the
    // waiting copy's place is moved onto the lock file's name before anyone else can make it.
    // The copy standing second moves up to the head right after, before any copy that comes later
    // can take the head, and however slow its link: it stands after the copy at the head now.
    const std::optional<std::string> head = read_lock_content(fs_, next);
    const std::optional<LockFileContent> first = head ? parse_lock_file(*head) : std::nullopt;
    const std::string aside = temporary_name(lock_path_, fs_.unique_token());
    // A plain move: nothing else is ever at a name drawn for this copy, and a move that may not
    // replace costs a link and a removal where the filesystem has no such move (sshfs).
    if (move_for_release(lock_path_, aside, true) && remove_if_own(aside, next) && first && is_token(first->token))
        fs_.rename(successor_name(lock_path_, first->token), next, false);
}

FsResult DataFileLock::move_for_release(const std::string& from, const std::string& to, bool replace)
{
    const std::chrono::nanoseconds until = fs_.elapsed() + release_tries;
    for (;;) {
        const FsResult moved = fs_.rename(from, to, replace);
        // Another program holds it open a moment (a virus scanner, a sync client): tried again.
        if (moved || moved.error != FsError::in_use || fs_.elapsed() >= until)
            return moved;
        fs_.pause(50ms);
    }
}

bool DataFileLock::remove_if_own(const std::string& aside, const std::string& successor)
{
    const std::optional<std::string> content = read_lock_content(fs_, aside);
    const std::optional<LockFileContent> held = content ? parse_lock_file(*content) : std::nullopt;
    if (held && held->token == content_.token) {
        if (!successor.empty())
            fs_.rename(successor, lock_path_, false);
        fs_.remove(aside);
        return true;
    }
    // Another copy's, or not to be told: put back. Should yet another lock be there meanwhile,
    // this one stays aside, its holder's own until it is long unchanged: its holder finds the lock
    // file another's when it reads it back before saving, and starts again.
    fs_.rename(aside, lock_path_, false);
    return false;
}

}  // namespace store
