#include "lease/data_file_lock.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>

#include "errors/errors.h"
#include "folder/synced_folder.h"
#include "store/record.h"
#include "store/store_error.h"

namespace store {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds first_pause{20};
constexpr std::chrono::milliseconds longest_pause{500};
// How long a lock file that another program holds open is tried again at release.
constexpr std::chrono::seconds release_tries{3};

// The tokens of the locks this process holds now: a lock file naming this process under any
// other token is one it could not let go of.
std::mutex held_mutex;
std::set<std::string> held_tokens;

bool held_here(const std::string& token)
{
    std::lock_guard<std::mutex> lock(held_mutex);
    return held_tokens.count(token) > 0;
}

void note_held(const std::string& token, bool held)
{
    std::lock_guard<std::mutex> lock(held_mutex);
    if (held)
        held_tokens.insert(token);
    else
        held_tokens.erase(token);
}

std::chrono::milliseconds in_milliseconds(std::chrono::nanoseconds duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

// A failure to make, write or move the lock file, as the store reports it.
[[noreturn]] void fail(const FsResult& result, const DataFileLocation& location, const std::string& lock_path)
{
    switch (result.error) {
    case FsError::no_space:
        throw data_file_error(Step::write, Cause::disk_full, result.detail);
    case FsError::access_denied:
        throw data_file_error(Step::write, Cause::folder_not_writable, result.detail, location.directory);
    case FsError::read_only:
        throw data_file_error(Step::write, Cause::write_forbidden, result.detail);
    case FsError::folder_missing:
        throw data_file_error(Step::write, Cause::folder_missing, result.detail, location.directory);
    case FsError::owner_only:
        throw data_file_error(Step::write, Cause::lock_not_removable, result.detail, lock_path);
    case FsError::is_directory:
        throw data_file_error(Step::write, Cause::lock_not_a_file, result.detail, lock_path);
    default:
        throw data_file_error(Step::write, Cause::lock_failed, result.detail);
    }
}

// The lock file's name as it is now: the content of the file there, what is there when it is
// no regular file, and when the look was sent and answered.
struct LockLook {
    bool present = false;
    FileInfo::Kind kind = FileInfo::Kind::none;
    std::string content;
    std::chrono::nanoseconds sent{0};
    std::chrono::nanoseconds answered{0};
};

// What the lock file at `path` says: its first bytes, nothing for a file larger than any lock
// file; nullopt when it cannot be read.
std::optional<std::string> read_lock(FileSystem& fs, const std::string& path)
{
    std::string content;
    bool too_large = false;
    // Read as it is, without asking for its size first: a lock file changes size only when it is
    // another's, which its content shows anyway.
    if (!fs.read(path, max_lock_file_size, content, too_large, {}, false) && !too_large)
        return std::nullopt;
    return content;
}

// A lock file's content as this copy has seen it, since when.
struct Sighting {
    std::string content;
    std::chrono::nanoseconds first_seen{0};
    bool dated = false;  // its date on the file server's clock has been looked at
};

}  // namespace


namespace {

// The steps of taking the lock, for one attempt of a change.
class LockTaker {
public:
    LockTaker(FileSystem& fs, const DataFileLocation& location, const std::string& lock_path)
        : fs_(fs), location_(location), lock_path_(lock_path)
    {
    }

    LockLook look() const
    {
        LockLook look;
        look.sent = fs_.elapsed();
        bool too_large = false;
        const FsResult read = fs_.read(lock_path_, max_lock_file_size, look.content, too_large, {}, false);
        look.answered = fs_.elapsed();
        look.present = true;
        look.kind = FileInfo::Kind::regular;
        if (read || too_large)
            return look;
        switch (read.error) {
        case FsError::is_directory:
            look.kind = FileInfo::Kind::directory;
            return look;
        case FsError::not_regular:
            look.kind = FileInfo::Kind::other;
            return look;
        case FsError::not_found: {
            // Gone, or a link that leads nowhere.
            FileInfo info;
            look.present = static_cast<bool>(fs_.info(lock_path_, info));
            look.kind = info.kind;
            return look;
        }
        case FsError::in_use:
        case FsError::access_denied:
            // Held open by a program that lets nobody read it (a virus scanner), or not readable by
            // this user: looked at again, and judged as a lock that names nobody.
            look.content = "\n";
            return look;
        default:
            fail(read, location_, lock_path_);
        }
    }

    // Whether the lock `look` shows is surely let go by its holder, so that it may be taken over.
    bool let_go(const LockLook& look, const LockFileContent& own)
    {
        if (look.kind == FileInfo::Kind::directory)
            throw data_file_error(Step::write, Cause::lock_not_a_file, {}, lock_path_);
        // A link or a pipe is no lock this program makes: nobody holds it.
        if (look.kind != FileInfo::Kind::regular)
            return true;
        if (!seen_ || seen_->content != look.content)
            seen_ = Sighting{look.content, look.answered};
        const std::chrono::nanoseconds unchanged = look.sent - seen_->first_seen;
        const std::optional<LockFileContent> content = parse_lock_file(look.content);
        if (!content)
            return unchanged >= DataFileLock::unnamed_after;
        holder_ = content->holder.host;
        since_ = content->since;
        const LockHolder& holder = content->holder;
        // This very process's, from a holding it could not let go of (its file held open elsewhere).
        const LockHolder& here = own.holder;
        if (holder.host == here.host && holder.boot == here.boot && holder.pid_namespace == here.pid_namespace &&
            holder.pid == here.pid && !holder.start.empty() && holder.start == here.start && !here.pid_namespace.empty() &&
            !held_here(content->token))
            return true;
        if (fs_.holder_state(holder) == HolderState::ended)
            return true;
        // In a folder a sync client copies between PCs, another machine's lock arrived by the
        // sync, late and as a copy: it keeps nobody out here, and no save waits for it.
        if ((holder.host != here.host || holder.boot != here.boot) && in_synced_folder())
            return true;
        const std::chrono::seconds lease = content->lease.count() > 0 ? content->lease : DataFileLock::lease;
        if (unchanged >= lease)
            return true;
        if (!seen_->dated) {
            seen_->dated = true;
            FileInfo info;
            const std::optional<std::chrono::nanoseconds> now = server_now();
            if (now && fs_.info(lock_path_, info) && info.kind == FileInfo::Kind::regular &&
                *now - std::chrono::nanoseconds(info.modified_ns) > lease + DataFileLock::long_past)
                return true;
        }
        return false;
    }

    // Moves the lock `seen` aside and removes it; puts back what turns out to have changed since
    // it was judged. False when it cannot be moved now (held open by another program).
    bool take_over(const LockLook& seen)
    {
        const std::string aside = temporary_name(lock_path_, fs_.unique_token());
        const FsResult moved = fs_.rename(lock_path_, aside, false);
        if (!moved) {
            if (moved.error == FsError::not_found)
                return true;
            if (moved.error == FsError::in_use)
                return false;
            if (moved.error == FsError::access_denied)
                throw data_file_error(Step::write, Cause::lock_not_removable, moved.detail, lock_path_);
            fail(moved, location_, lock_path_);
        }
        bool same = seen.kind != FileInfo::Kind::regular;
        if (!same) {
            const std::optional<std::string> content = read_lock(fs_, aside);
            same = content && *content == seen.content;
        }
        // Renewed, or another lock put in place, since it was judged: back where it was. Should a
        // third lock be there meanwhile, this one is not put back: its holder finds it gone when it
        // reads it back before saving, and starts again.
        if (same || !fs_.rename(aside, lock_path_, false))
            fs_.remove(aside);
        took_over_ = true;
        // The new data file of the holding taken over, should its holder be stopped on the way
        // to putting it in place: removed, that move can no longer land over what is saved from
        // now on. Had it landed already, the change it carries is in the file that is loaded next.
        if (same) {
            if (const std::optional<LockFileContent> content = parse_lock_file(seen.content);
                content && is_token(content->token))
                fs_.remove(new_data_file_name(location_, content->token));
        }
        return true;
    }

    // The file server's time now; nullopt when no file can be made to tell it. Asked once.
    std::optional<std::chrono::nanoseconds> server_now()
    {
        if (!server_asked_) {
            server_asked_ = true;
            const std::string name = temporary_name(lock_path_, fs_.unique_token());
            std::unique_ptr<OpenFile> file;
            if (fs_.create(name, file)) {
                FileInfo info;
                const std::chrono::nanoseconds before = fs_.elapsed();
                if (file->rewrite("meibo\n") && file->info(info))
                    server_offset_ = std::chrono::nanoseconds(info.modified_ns) - (before + fs_.elapsed()) / 2;
                file->close();
                fs_.remove(name);
            }
        }
        if (!server_offset_)
            return std::nullopt;
        return fs_.elapsed() + *server_offset_;
    }

    // Removes what copies that stopped in the middle of a save left beside the data file: meibo's
    // temporary files, long enough ago that no running copy can still be at it.
    void remove_leftovers()
    {
        const std::optional<std::chrono::nanoseconds> now = server_now();
        std::vector<std::string> names;
        if (!now || !fs_.list(location_.directory, names))
            return;
        const std::string data_prefix = "." + location_.file_name;
        const std::string lock_prefix = lock_file_name(location_.file_name);
        for (const std::string& name : names) {
            if (!is_temporary_name(name, data_prefix) && !is_temporary_name(name, lock_prefix))
                continue;
            const std::string path = location_.directory + "/" + name;
            FileInfo info;
            if (fs_.info(path, info) && info.kind == FileInfo::Kind::regular &&
                *now - std::chrono::nanoseconds(info.modified_ns) > DataFileLock::lease + DataFileLock::long_past)
                fs_.remove(path);
        }
    }

    bool in_synced_folder()
    {
        if (!synced_)
            synced_ = is_synced_folder(fs_, location_.directory);
        return *synced_;
    }

    bool took_over() const { return took_over_; }
    const std::string& holder() const { return holder_; }
    long long since() const { return since_; }

private:
    FileSystem& fs_;
    const DataFileLocation& location_;
    const std::string& lock_path_;
    std::optional<Sighting> seen_;
    std::string holder_;
    long long since_ = 0;
    bool server_asked_ = false;
    std::optional<std::chrono::nanoseconds> server_offset_;
    bool took_over_ = false;
    std::optional<bool> synced_;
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
    const std::chrono::nanoseconds start = fs_.elapsed();
    std::chrono::milliseconds pause = first_pause;
    // Spreads the looks of copies that wait at once.
    const auto jitter = std::chrono::milliseconds(std::stoull(content_.token.substr(0, 4), nullptr, 16) % 16);
    for (;;) {
        std::unique_ptr<OpenFile> file;
        const std::chrono::nanoseconds sent = fs_.elapsed();
        const FsResult made = fs_.create(lock_path_, file, NewFileAccess::readable_by_all);
        if (made) {
            FsResult written = file->rewrite(text);
            if (!written) {
                file->close();
                fs_.remove(lock_path_);
                // Some filesystems (FAT through FUSE) report a full disk as another error.
                std::uint64_t free_bytes = 0;
                if (fs_.free_space(location_.directory, free_bytes) && free_bytes < text.size())
                    written.error = FsError::no_space;
                fail(written, location_, lock_path_);
            }
            file_ = std::move(file);
            renewed_at_ = sent;
            note_held(content_.token, true);
            if (taker.took_over())
                taker.remove_leftovers();
            return;
        }
        // A filesystem without such files: go on without the lock file.
        if (made.error == FsError::unsupported)
            return;
        // Being removed this moment (Windows): waited for.
        if (made.error != FsError::exists && made.error != FsError::in_use)
            fail(made, location_, lock_path_);

        if (made.error == FsError::exists) {
            const LockLook look = taker.look();
            if (!look.present)
                continue;
            if (taker.let_go(look, content_) && taker.take_over(look))
                continue;
        }
        const std::chrono::milliseconds waited = in_milliseconds(fs_.elapsed() - start);
        if (questions && !questions->keep_waiting({lock_path_, taker.holder(), taker.since(), waited}))
            throw data_file_error(Step::cancelled, Cause::wait_cancelled);
        if (waited >= patience) {
            throw StoreError(Step::busy, Cause::busy, {}, lock_path_, taker.holder(), taker.since());
        }
        fs_.pause(pause + jitter);
        pause = std::min(pause * 2, longest_pause);
    }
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
        if (read_lock(fs_, lock_path_) != lock_file_content(content_))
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
    const bool mine = read_lock(fs_, aside) == own;
    if (mine || !fs_.rename(aside, lock_path_, false))
        fs_.remove(aside);
}

}  // namespace store
