#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// Why FUSE filesystems cannot be mounted here with `tools` (no /dev/fuse, no fusermount, a
// missing program), or empty when they can.
std::string fuse_missing(const std::vector<std::string>& tools);

// A FUSE filesystem mounted at `mount_point` by `command` for as long as it lives, and
// unmounted however the test ends (lazily, should something still use it).
class FuseMount {
public:
    FuseMount(const std::string& command, std::filesystem::path mount_point);
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return mount_point_; }

private:
    std::filesystem::path mount_point_;
    bool mounted_ = false;
};

// Runs `body` in a child process with `directory` as its working directory; the child's exit
// status is what body returns.
pid_t spawn_in(const std::filesystem::path& directory, const std::function<int()>& body);
// Waits for the child; its exit status, or -1 when it did not exit normally.
int exit_status(pid_t pid);

// The pipe a child uses to say it reached a point, and the parent to wait for it.
struct Signal {
    int fds[2];
    Signal();
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void send() const;
    bool wait() const;
};

}  // namespace test_support
