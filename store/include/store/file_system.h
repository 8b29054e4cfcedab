#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The calls the record store makes on the data file's folder, and nothing else: the one place
// where it meets the operating system. The rules for saving and for the lock file are written once,
// above this, for every system; each system implements these few plain calls (file_system_posix.cpp,
// file_system_windows.cpp), and tests put a double in their place. Paths are UTF-8.
namespace store {

// Who holds a lock file: the machine and the process. `boot` and `pid_namespace` tell whether the
// process number means a process here (the same boot of the same machine, the same process
// table); `start` tells the process from a later one given its number. Empty where not known.
struct LockHolder {
    std::string host;
    long pid = 0;
    std::string boot;
    std::string pid_namespace;
    std::string start;
};

// How a call failed, as far as the store tells causes apart.
enum class FsError {
    none,
    exists,          // something is at the name already
    not_found,       // nothing is at the name
    folder_missing,  // the folder the name is in is gone
    is_directory,
    not_regular,     // a pipe, device or socket
    access_denied,   // permissions
    owner_only,      // a folder where only a file's owner may remove or replace it (sticky)
    read_only,       // a read-only filesystem, medium or file
    no_space,        // the disk or the user's quota is full
    in_use,          // another program holds the file open so that this call cannot be made
    unsupported,     // the filesystem does not offer the call
    failed,          // anything else
};

struct FsResult {
    FsError error = FsError::none;
    std::string detail;  // the system's own text, for the log; empty on success

    explicit operator bool() const { return error == FsError::none; }
};

// What is at a name, as the file server has it now (not as a cache of it had it).
struct FileInfo {
    enum class Kind { none, regular, directory, other };
    Kind kind = Kind::none;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // last write, on the file server's clock
    std::string identity;          // tells one file from another at the same name
};

// A file this process made and holds open for writing.
class OpenFile {
public:
    virtual ~OpenFile() = default;
    // Appends `bytes`, all of them or failing.
    virtual FsResult write(std::string_view bytes) = 0;
    // Writes `bytes` over the file's start, all of them or failing.
    virtual FsResult rewrite(std::string_view bytes) = 0;
    // Flushes what was written to the disk; a filesystem that cannot is no failure.
    virtual FsResult sync() = 0;
    // What the file is now, its last write on the file server's clock among it.
    virtual FsResult info(FileInfo& info) = 0;
    // Closing can report a delayed write error; the file is closed either way.
    virtual FsResult close() = 0;
};

// Who may read a new file where the system has permissions.
enum class NewFileAccess {
    private_to_user,  // until it takes the permissions of the file it replaces
    as_new_document,  // as any new file the user makes (the user's file-creation mask)
    readable_by_all,  // a lock file, which everyone who shares the folder must read
};

// Whether the process a lock file names is still there.
enum class HolderState {
    running,
    ended,    // surely gone: it ended, or its number now belongs to a later process
    unknown,  // on another machine, in another namespace, or not to be told
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // This process as a lock file names its holder.
    virtual LockHolder holder_here() = 0;
    virtual HolderState holder_state(const LockHolder& holder) = 0;

    // What the system keeps to tell this machine from others (Linux's machine ID, Windows' machine
    // GUID), empty where there is none; with the host name it names this PC's journal beside the
    // data file.
    virtual std::string machine_identity() { return {}; }

    // A clock that counts on while the machine sleeps, and never goes back.
    virtual std::chrono::nanoseconds elapsed() = 0;
    virtual void pause(std::chrono::milliseconds duration) = 0;
    // Sixteen hexadecimal digits no other process draws.
    virtual std::string unique_token() = 0;
    // A number drawn uniformly from all 64-bit numbers.
    virtual std::uint64_t random_number() = 0;
    // This machine's clock, in seconds since 1970: for people to read, never for judging a lock.
    virtual std::int64_t wall_clock_seconds() = 0;

    // The folder and name of the file a chain of symbolic links at `path` ends at (the working
    // directory and `path` when nothing is there); the folder is absolute.
    virtual FsResult locate(const std::string& path, std::string& directory, std::string& file_name) = 0;
    // What is at `path`, a symbolic link itself rather than what it leads to.
    virtual FsResult info(const std::string& path, FileInfo& info) = 0;
    // Reads the regular file at `path` to its end, at most `limit` bytes (more: FsError::failed
    // with `too_large`), calling `progress` between chunks. Never waits for a writer. Its size is
    // asked of the file server afresh first (a caching mount would end the read where the file
    // once ended), unless `refresh` is false: a small file whose content alone matters, read
    // where every call is a round trip.
    virtual FsResult read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                          const std::function<void()>& progress = {}, bool refresh = true) = 0;
    // Creates a new file, failing with FsError::exists when anything is at `path`. A private file
    // that is to replace the file at `replaces` may be made with that file's permissions at once,
    // where it gets that file's owner and group anyway (which saves keep_attributes' calls).
    virtual FsResult create(const std::string& path, std::unique_ptr<OpenFile>& file,
                            NewFileAccess access = NewFileAccess::private_to_user,
                            const std::string& replaces = {}) = 0;
    // Whether this user may replace the regular file at `path` now: may write it, and no program
    // holds it open so that it cannot be replaced.
    virtual FsResult check_replaceable(const std::string& path) = 0;
    // Reads the file at `path` as read() does and, in the same look where the system can, tells
    // in `replaceable` what check_replaceable() would: its failure, or none. Where every call is a
    // round trip, one open for writing answers both. Here it asks twice.
    virtual FsResult read_replaceable(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                                      FsResult& replaceable, const std::function<void()>& progress = {})
    {
        replaceable = check_replaceable(path);
        return read(path, limit, bytes, too_large, progress);
    }
    // Whether a program holds the file at `path` open so that others cannot write it (as
    // spreadsheet programs on Windows do).
    virtual bool held_open_elsewhere(const std::string& path) = 0;
    // Gives the new file `file` what the file at `original` has beyond its bytes, as far as this
    // user may: owner, group, permissions and access list; the previous owner and group keep
    // their access by name where they cannot stay the file's.
    virtual FsResult keep_attributes(const std::string& original, OpenFile& file) = 0;
    // Moves `from` to `to`; with `replace`, over what is there, else never over anything
    // (FsError::exists).
    virtual FsResult rename(const std::string& from, const std::string& to, bool replace) = 0;
    virtual FsResult remove(const std::string& path) = 0;
    // Makes the folder `path`, failing with FsError::exists when anything is at that name.
    virtual FsResult create_directory(const std::string& path) = 0;
    // The names in `directory`.
    virtual FsResult list(const std::string& directory, std::vector<std::string>& names) = 0;
    // Makes the folder's entries durable after a rename; failures are of no consequence.
    virtual void flush_folder(const std::string& directory) = 0;
    // The free space in `directory` for this user, to tell a full disk from other failures.
    virtual bool free_space(const std::string& directory, std::uint64_t& bytes) = 0;
    // Whether the file or folder at `path` carries the attributes that Windows' cloud files
    // (OneDrive among them) give what they keep: pinned, unpinned, recalled on access, or a cloud
    // reparse point. Never so where there are no such attributes (POSIX).
    virtual bool has_cloud_file_attributes(const std::string& path) = 0;
};

// The operating system's own.
FileSystem& system_file_system();

}  // namespace store
