#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "folder/data_file_location.h"
#include "lease/lock_file.h"
#include "store/file_system.h"

namespace store {

// Takes over the lock file of another copy of the program once its holder has surely let it go,
// over the tries of one attempt at taking the lock: it remembers how long each lock file has been
// seen unchanged, and asks the file server's time at most once, for a lock seen unchanged for a
// renewal interval. Each try costs a look at the lock file, one round trip.
class LockTaker {
public:
    LockTaker(FileSystem& fs, const DataFileLocation& location, const std::string& lock_path);

    // Looks at the lock file that kept this copy's from being made, and takes it over where its
    // holder has surely let it go. True when the lock file may be made again at once; false when
    // the lock is held, so this copy waits, this copy's own too (handed over to it). `own` is what
    // this copy's lock file says.
    bool try_take_over(const LockFileContent& own);

    // Removes what copies that stopped in the middle of a save left beside the data file: meibo's
    // temporary files, long enough ago that no running copy can still be at it.
    void remove_leftovers();

    bool took_over() const { return took_over_; }
    // The host and time (its own clock, in seconds) that the lock last looked at names.
    const std::string& holder() const { return holder_; }
    long long since() const { return since_; }
    // When the lock file was last seen changed (renewed, or another holding), on this copy's
    // clock;
    // zero before the first look. A lock seen gone counts as changed then.
    std::chrono::nanoseconds changed_at() const
    {
        return std::max(seen_ ? seen_->first_seen : std::chrono::nanoseconds(0), free_at_);
    }
    // How long the holding looked at has been seen, on this copy's clock at `now`; negative when
    // no holding has been named.
    std::chrono::seconds held_for(std::chrono::nanoseconds now) const;
    // Whether the holding looked at was seen renewed.
    bool renewing() const { return renewing_; }
    // The token of the holding the last look found; empty when it named none.
    std::string holding() const { return named_ ? holding_ : std::string(); }

private:
    // The lock file's name as it is now: the content of the file there, what is there when it is
    // no regular file, and when the look was sent and answered.
    struct Look {
        bool present = false;
        FileInfo::Kind kind = FileInfo::Kind::none;
        std::string content;
        std::chrono::nanoseconds sent{0};
        std::chrono::nanoseconds answered{0};
    };
    // A lock file's content as this copy has seen it, since when.
    struct Sighting {
        std::string content;
        std::chrono::nanoseconds first_seen{0};
        bool dated = false;  // its date on the file server's clock has been looked at
    };

    Look look() const;
    bool let_go(const Look& look, const LockFileContent& own);
    bool holder_let_go(const LockFileContent& content, const LockHolder& here, std::chrono::nanoseconds unchanged);
    bool renewed_long_ago(std::chrono::seconds lease);
    bool take_over(const Look& seen);
    std::optional<std::chrono::nanoseconds> server_now();
    bool in_synced_folder();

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
    std::string holding_;  // the token of the holding last named
    std::chrono::nanoseconds holding_seen_{0};
    bool renewing_ = false;
    std::chrono::nanoseconds free_at_{0};  // when the lock was last seen gone
    bool named_ = false;  // the last look found a lock naming its holding
};

}  // namespace store
