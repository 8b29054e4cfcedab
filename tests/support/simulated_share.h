#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/file_system.h"
#include "support/faulty_file_system.h"

namespace test_support {

// A folder on a file server that copies of meibo on several machines share, simulated: each
// call a copy makes travels to the server over its machine's link, takes effect there, and its
// answer travels back, all on one clock of the simulation. The copies take turns in the order of
// that clock, one at a time, so a run does the same every time, however slow its links and
// however long its stalls: an hour of waiting passes in no time. The folder is "/share".
class SimulatedShare {
public:
    struct Machine {
        std::string host = "pc";
        std::string boot = "boot-1";
        // Each call's way to the file server, and again back.
        std::chrono::milliseconds one_way{1};
        // Whether the machine can tell that a process of its own has ended (false: as in a PID or
        // time namespace where it cannot be told).
        bool knows_its_processes = true;
        // Machines cloned from one running snapshot share its host name, boot and PID namespace,
        // but each has processes of its own: one tells only those with its own `processes` running.
        int processes = 0;
    };

    // A copy of meibo: the calls it makes, as the store makes them on a machine's own system.
    class Copy;
    // Before the copy's call `call` on `path`, how long it is stopped (a stall, or a request
    // delayed on the way); zero for none.
    using Stall = std::function<std::chrono::milliseconds(Call call, const std::string& path)>;

    SimulatedShare();
    ~SimulatedShare();
    SimulatedShare(const SimulatedShare&) = delete;
    SimulatedShare& operator=(const SimulatedShare&) = delete;

    // The files in the share, by name; `dated` sets the file's last write that far from the server's
    // time now (ahead, or back when negative).
    void put(const std::string& name, const std::string& bytes, std::chrono::seconds dated = std::chrono::seconds(0));
    std::optional<std::string> get(const std::string& name) const;
    std::vector<std::string> names() const;

    // A copy on `machine` that runs `body` from `at` on, once run() is called.
    Copy& start(const Machine& machine, std::function<void(store::FileSystem&)> body,
                std::chrono::milliseconds at = std::chrono::milliseconds(0));
    // Runs every copy to its end.
    void run();

    std::chrono::nanoseconds now() const { return std::chrono::nanoseconds(now_); }

private:
    friend class Copy;
    struct Node {
        store::FileInfo::Kind kind = store::FileInfo::Kind::regular;
        std::string bytes;
        std::int64_t modified_ns = 0;
    };

    // The server's clock, far from the simulation's start and from any machine's.
    std::int64_t server_time() const;
    // Hands the turn to the copy due first; -2 when all have ended.
    void dispatch();

    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::int64_t now_ = 0;  // nanoseconds
    int running_ = -1;
    std::vector<std::unique_ptr<Copy>> copies_;
    std::map<std::string, std::uint64_t> names_;  // name in the folder -> node
    std::map<std::uint64_t, Node> nodes_;          // removed files stay while open
    std::uint64_t next_node_ = 1;
};

class SimulatedShare::Copy : public store::FileSystem {
public:
    Copy(SimulatedShare& share, int id, Machine machine, std::function<void(store::FileSystem&)> body,
         std::chrono::milliseconds at);

    // Set before run().
    Stall stall;
    FaultyFileSystem::Fault fault;
    // Told of each pause the copy makes.
    std::function<void(std::chrono::milliseconds)> paused;

    // Round trips made to the file server.
    int round_trips() const { return round_trips_; }
    std::chrono::nanoseconds started_at() const { return started_at_; }
    std::chrono::nanoseconds ended_at() const { return ended_at_; }
    // What the body threw, if anything.
    const std::vector<std::string>& errors() const { return errors_; }
    const Machine& machine() const { return machine_; }
    long pid() const { return 100 + id_; }

    store::LockHolder holder_here() override;
    store::HolderState holder_state(const store::LockHolder& holder) override;
    std::chrono::nanoseconds elapsed() override;
    void pause(std::chrono::milliseconds duration) override;
    std::string unique_token() override;
    std::uint64_t random_number() override;
    std::int64_t wall_clock_seconds() override;
    store::FsResult locate(const std::string& path, std::string& directory, std::string& file_name) override;
    store::FsResult info(const std::string& path, store::FileInfo& info) override;
    store::FsResult read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                         const std::function<void()>& progress, bool refresh) override;
    store::FsResult create(const std::string& path, std::unique_ptr<store::OpenFile>& file,
                           store::NewFileAccess access, const std::string& replaces) override;
    store::FsResult check_replaceable(const std::string& path) override;
    // One call: the read itself tells whether the file may be written.
    store::FsResult read_replaceable(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                                     store::FsResult& replaceable, const std::function<void()>& progress) override;
    bool held_open_elsewhere(const std::string&) override { return false; }
    store::FsResult keep_attributes(const std::string& original, store::OpenFile& file) override;
    store::FsResult rename(const std::string& from, const std::string& to, bool replace) override;
    store::FsResult remove(const std::string& path) override;
    store::FsResult create_directory(const std::string& path) override;
    store::FsResult list(const std::string& directory, std::vector<std::string>& names) override;
    void flush_folder(const std::string&) override {}
    bool free_space(const std::string&, std::uint64_t& bytes) override
    {
        bytes = 1ull << 40;
        return true;
    }
    bool has_cloud_file_attributes(const std::string&) override { return false; }

    // One call: its way to the server (and any stall before it), `effect` there, its way back.
    store::FsResult call(Call call, const std::string& path, const std::function<store::FsResult()>& effect);

private:
    friend class SimulatedShare;
    class File;

    void wait(std::chrono::nanoseconds duration);
    void main();
    bool done() const { return done_; }

    SimulatedShare& share_;
    int id_;
    Machine machine_;
    std::function<void(store::FileSystem&)> body_;
    std::int64_t ready_at_;
    bool done_ = false;
    std::thread thread_;
    int round_trips_ = 0;
    std::uint64_t tokens_ = 0;
    std::uint64_t draws_ = 0;
    std::chrono::nanoseconds started_at_{0};
    std::chrono::nanoseconds ended_at_{0};
    std::vector<std::string> errors_;
};

}  // namespace test_support
