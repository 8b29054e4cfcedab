#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// Two PCs (or more) that keep one folder in step with Syncthing, as offices do, on this one machine and
// only ever on the loopback: the caller must be in a network namespace of its own that holds
// nothing but the loopback interface (enter_loopback_only_network), so that nothing Syncthing
// tries can reach any other address.
namespace test_support {

// Why Syncthing cannot be run so here (not the superuser, a program missing), or empty.
std::string syncthing_missing();

// Moves the calling process into a new network namespace and brings its loopback interface up;
// the reason where that failed, or empty.
std::string enter_loopback_only_network();

class SyncedPair {
public:
    // `count` instances (at most 26) with their homes and folders under `root` ("pc-a", "pc-b",
    // ...), each linked to every other; each passes a change on once its file watcher has waited
    // `delay` (at least a second).
    SyncedPair(const std::filesystem::path& root, std::chrono::seconds delay, int count = 2);
    ~SyncedPair();
    SyncedPair(const SyncedPair&) = delete;
    SyncedPair& operator=(const SyncedPair&) = delete;

    // Empty when both run and see each other; else what went wrong.
    const std::string& error() const { return error_; }

    // The synced folder of PC 0, 1, ...
    std::filesystem::path folder(int pc) const;

    // Until every instance has scanned, has nothing left to pull from or for any other, and
    // their folders hold the same files with the same bytes; false when that takes longer than
    // `limit`.
    bool wait_in_step(std::chrono::seconds limit);

    // Takes every link between the instances down (paused on both sides) or up again.
    void set_linked(bool linked);

private:
    struct Instance {
        std::filesystem::path home;
        std::filesystem::path folder;
        std::string device_id;
        int listen_port = 0;
        int gui_port = 0;
        pid_t pid = -1;
    };
    std::string request(const Instance& instance, const std::string& method, const std::string& target) const;
    bool idle_and_complete(const Instance& instance, const Instance& other) const;

    std::vector<Instance> instances_;
    std::string api_key_ = "meibo-test-key";
    std::string error_;
};

}  // namespace test_support
