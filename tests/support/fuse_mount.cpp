/*
 * Mounts FUSE filesystems with shell commands and runs test code in child processes beside them. A
 * test first asks whether the device and programs are there, then mounts and checks that the mount
 * took. A Signal must exist before the child is forked, so that both processes hold the same pipe.
 */
#include "support/fuse_mount.h"

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

bool has_program(const std::string& name)
{
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

dev_t device_of(const std::filesystem::path& path)
{
    // Zeroed first, so a path that cannot be examined gives device 0.
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_dev;
}

}  // namespace

std::string fuse_missing(const std::vector<std::string>& tools)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "FUSE is not available here (/dev/fuse is missing or not usable)";
    std::vector<std::string> needed = tools;
    needed.push_back("fusermount");
    for (const auto& tool : needed) {
        if (!has_program(tool))
            return "'" + tool + "' is not installed (see scripts/packages-test.txt)";
    }
    return {};
}

FuseMount::FuseMount(const std::string& command, std::filesystem::path mount_point)
    : mount_point_(std::move(mount_point))
{
    std::filesystem::create_directories(mount_point_);
    // A mounted filesystem has its own device number, so a changed number shows that the command
    // really mounted something; exit code 0 alone does not count.
    const dev_t before = device_of(mount_point_);
    // The filesystems used put themselves in the background once the mount is in place.
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0)
        mounted_ = device_of(mount_point_) != before;
}

FuseMount::~FuseMount()
{
    if (!mounted_)
        return;
    const std::string point = "'" + mount_point_.string() + "'";
    // A plain unmount fails while the mount is busy; -z detaches it at once and finishes when its
    // last user is gone.
    if (std::system(("fusermount -u " + point + " >/dev/null 2>&1").c_str()) != 0)
        (void)std::system(("fusermount -u -z " + point + " >/dev/null 2>&1").c_str());
}

pid_t spawn_in(const std::filesystem::path& directory, const std::function<int()>& body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 1 when changing directory or the body throws. The child leaves by _exit, so it
        // runs none of the parent's exit handlers and does not flush output buffers copied from
        // it.
        int status = 1;
        try {
            std::filesystem::current_path(directory);
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    return pid;
}

int exit_status(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Signal::Signal()
{
    if (::pipe(fds) != 0)
        fds[0] = fds[1] = -1;
}

Signal::~Signal()
{
    ::close(fds[0]);
    ::close(fds[1]);
}

void Signal::send() const { (void)!::write(fds[1], "x", 1); }

bool Signal::wait() const
{
    char c;
    return ::read(fds[0], &c, 1) == 1;
}

}  // namespace test_support
