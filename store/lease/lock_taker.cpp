#include "lease/lock_taker.h"

#include <memory>
#include <vector>

#include "errors/errors.h"
#include "folder/synced_folder.h"
#include "lease/data_file_lock.h"
#include "lease/held_tokens.h"
#include "lease/lock_file_io.h"
#include "store/store_error.h"

namespace store {

namespace {

// Whether `content` names this very process under a token it no longer holds: a holding it could
// not let go of (its file held open elsewhere).
bool left_by_this_process(const LockFileContent& content, const LockHolder& here)
{
    const LockHolder& holder = content.holder;
    return holder.host == here.host && holder.boot == here.boot && holder.pid_namespace == here.pid_namespace &&
           holder.pid == here.pid && !holder.start.empty() && holder.start == here.start &&
           !here.pid_namespace.empty() && !held_here(content.token);
}

}  // namespace

LockTaker::LockTaker(FileSystem& fs, const DataFileLocation& location, const std::string& lock_path)
    : fs_(fs), location_(location), lock_path_(lock_path)
{
}

bool LockTaker::try_take_over(const LockFileContent& own)
{
    const Look seen = look();
    named_ = false;
    // Gone meanwhile: nothing to take over.
    if (!seen.present) {
        seen_.reset();
        free_at_ = seen.answered;
        return true;
    }
    return let_go(seen, own) && take_over(seen);
}

LockTaker::Look LockTaker::look() const
{
    Look look;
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
        look.content.assign(1, '\n');
        return look;
    default:
        throw_lock_failure(read, location_, lock_path_);
    }
}

// Whether the lock `look` shows is surely let go by its holder, so that it may be taken over.
bool LockTaker::let_go(const Look& look, const LockFileContent& own)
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
    named_ = true;
    holder_ = content->holder.host;
    since_ = content->since;
    if (content->token != holding_) {
        holding_ = content->token;
        holding_seen_ = look.answered;
        renewing_ = false;
    } else if (seen_->first_seen == look.answered) {
        // The same holding, written anew.
        renewing_ = true;
    }
    // Handed over to this copy by the holding it waited in line behind.
    if (content->token == own.token)
        return false;
    return holder_let_go(*content, own.holder, unchanged);
}

std::chrono::seconds LockTaker::held_for(std::chrono::nanoseconds now) const
{
    if (holding_.empty())
        return std::chrono::seconds(-1);
    return std::chrono::duration_cast<std::chrono::seconds>(now - holding_seen_);
}

// Whether the holder that `content` names has let go of it for sure, the lock file having been
// seen `unchanged` this long; `here` is this process.
bool LockTaker::holder_let_go(const LockFileContent& content, const LockHolder& here,
                              std::chrono::nanoseconds unchanged)
{
    const LockHolder& holder = content.holder;
    // Handed to a copy that had stopped waiting for it.
    if (content.left)
        return true;
    // In a folder a sync client copies between PCs, another machine's lock arrived by the
    // sync, late and as a copy: it keeps nobody out here, and no save waits for it.
    if ((holder.host != here.host || holder.boot != here.boot) && in_synced_folder())
        return true;
    // A lock that is renewed is held, whatever its holder seems to be: a clone of this machine
    // (the same host name, boot and PID namespace) names processes that do not run here.
    if (unchanged < DataFileLock::renewal_interval)
        return false;
    if (left_by_this_process(content, here))
        return true;
    if (fs_.holder_state(holder) == HolderState::ended)
        return true;
    const std::chrono::seconds lease = content.lease.count() > 0 ? content.lease : DataFileLock::lease;
    if (unchanged >= lease)
        return true;
    return renewed_long_ago(lease);
}

// Whether the file server's clock dates the last renewal of the lock file seen now `long_past`
// beyond its `lease`. Asked once for each content seen.
bool LockTaker::renewed_long_ago(std::chrono::seconds lease)
{
    if (seen_->dated)
        return false;
    seen_->dated = true;
    FileInfo info;
    const std::optional<std::chrono::nanoseconds> now = server_now();
    return now && fs_.info(lock_path_, info) && info.kind == FileInfo::Kind::regular &&
           *now - std::chrono::nanoseconds(info.modified_ns) > lease + DataFileLock::long_past;
}

// Moves the lock `seen` aside and removes it; puts back what turns out to have changed since
// it was judged. False when it cannot be moved now (held open by another program).
bool LockTaker::take_over(const Look& seen)
{
    const std::string aside = temporary_name(lock_path_, fs_.unique_token());
    // A plain move: nothing else is ever at a name drawn for this copy.
    const FsResult moved = fs_.rename(lock_path_, aside, true);
    if (!moved) {
        if (moved.error == FsError::not_found)
            return true;
        if (moved.error == FsError::in_use)
            return false;
        if (moved.error == FsError::access_denied)
            throw data_file_error(Step::write, Cause::lock_not_removable, moved.detail, lock_path_);
        throw_lock_failure(moved, location_, lock_path_);
    }
    bool same = seen.kind != FileInfo::Kind::regular;
    if (!same) {
        const std::optional<std::string> content = read_lock_content(fs_, aside);
        same = content && *content == seen.content;
    }
    // Renewed, or another lock put in place, since it was judged: back where it was. Should a
    // third lock be there meanwhile, this one stays aside, its holder's, until it is long
    // unchanged: its holder finds the lock file another's when it reads it back before saving,
    // and starts again.
    if (same)
        fs_.remove(aside);
    else
        fs_.rename(aside, lock_path_, false);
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
std::optional<std::chrono::nanoseconds> LockTaker::server_now()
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

void LockTaker::remove_leftovers()
{
    const std::optional<std::chrono::nanoseconds> now = server_now();
    std::vector<std::string> names;
    if (!now || !fs_.list(location_.directory, names))
        return;
    const std::string data_prefix = "." + location_.file_name;
    const std::string lock_prefix = lock_file_name(location_.file_name);
    const std::string line_prefix = successor_prefix(lock_prefix);
    for (const std::string& name : names) {
        if (!is_temporary_name(name, data_prefix) && !is_temporary_name(name, lock_prefix) &&
            !is_temporary_name(name, line_prefix))
            continue;
        const std::string path = location_.directory + "/" + name;
        FileInfo info;
        if (fs_.info(path, info) && info.kind == FileInfo::Kind::regular &&
            *now - std::chrono::nanoseconds(info.modified_ns) > DataFileLock::lease + DataFileLock::long_past)
            fs_.remove(path);
    }
}

bool LockTaker::in_synced_folder()
{
    if (!synced_)
        synced_ = is_synced_folder(fs_, location_.directory);
    return *synced_;
}

}  // namespace store
