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
// last, up to longest_pause, until the patience runs out or the user stops waiting.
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
    // Step::busy once the patience has run out. `holder` and `since` name who holds the lock.
    void pause(const std::string& holder, long long since)
    {
        const std::chrono::nanoseconds now = fs_.elapsed();
        const std::chrono::milliseconds waited = in_milliseconds(now - start_);
        // Held at least since this copy first saw this holder's lock, on this machine's clock.
        if (holder != seen_holder_ || since != seen_since_) {
            seen_holder_ = holder;
            seen_since_ = since;
            first_seen_ = now;
        }
        LockWait wait{lock_path_, holder, since, waited};
        wait.held_for = std::chrono::duration_cast<std::chrono::seconds>(now - first_seen_);
        if (questions_ && !questions_->keep_waiting(wait))
            throw data_file_error(Step::cancelled, Cause::wait_cancelled);
        if (waited >= patience_)
            throw StoreError(Step::busy, Cause::busy, {}, lock_path_, holder, since);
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
    std::string seen_holder_;
    long long seen_since_ = -1;
    std::chrono::nanoseconds first_seen_{0};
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
    for (;;) {
        const FsResult made = create(text);
        if (made) {
            if (taker.took_over())
                taker.remove_leftovers();
            return;
        }
        // A filesystem without such files: go on without the lock file.
        if (made.error == FsError::unsupported)
            return;
        // Being removed this moment (Windows): waited for.
        if (made.error != FsError::exists && made.error != FsError::in_use)
            throw_lock_failure(made, location_, lock_path_);
        if (made.error == FsError::exists && taker.try_take_over(content_))
            continue;
        waiting.pause(taker.holder(), taker.since());
    }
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
        if (read_lock_content(fs_, lock_path_) != lock_file_content(content_))
            return false;
        // The read took long (a slow link): the lease is renewed and read back again.
        if (lease_left() >= margin)
            return true;
    }
    return false;
}

void DataFileLock::release()
{
    if (!file_)
        return;
    // Closed first: Windows removes a file only once nobody has it open.
    file_->close();
    file_.reset();
    note_held(content_.token, false);
    const std::string own = lock_file_content(content_);
    if (lease_left() >= margin) {
        // Still within the lease, so nobody else can have taken the lock: it is this one's.
        const std::chrono::nanoseconds until = fs_.elapsed() + release_tries;
        for (;;) {
            const FsResult removed = fs_.remove(lock_path_);
            // Another program holds it open a moment (a virus scanner, a sync client): tried again.
            if (removed.error != FsError::in_use || fs_.elapsed() >= until)
                return;
            fs_.pause(50ms);
        }
    }
    // The lease ran out: only this one's own lock file is removed, as another copy may hold it now.
    const std::string aside = temporary_name(lock_path_, fs_.unique_token());
    if (!fs_.rename(lock_path_, aside, false))
        return;
    const bool mine = read_lock_content(fs_, aside) == own;
    if (mine || !fs_.rename(aside, lock_path_, false))
        fs_.remove(aside);
}

}  // namespace store
