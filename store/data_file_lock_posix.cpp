#include "store/data_file_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "store/file_replace.h"
#include "store/messages.h"
#include "store/record_store.h"

namespace store {

namespace {

constexpr std::chrono::milliseconds retry_interval{10};
constexpr const char* lock_tag = "meibo";

bool protection_on = true;

[[noreturn]] void fail(Step step, std::string_view cause, int error)
{
    throw data_file_error(step, std::string(cause), std::generic_category().message(error));
}

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return "?";
    return name;
}

std::optional<std::string> read_small_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The holder a lock file names: "meibo", host, process ID and time in seconds, one a line.
struct Holder {
    std::string host;
    long pid = 0;
    long long time = 0;
};

std::optional<Holder> parse_holder(const std::string& content)
{
    std::istringstream lines(content);
    std::string tag;
    Holder holder;
    if (!std::getline(lines, tag) || tag != lock_tag || !std::getline(lines, holder.host) ||
        !(lines >> holder.pid >> holder.time) || holder.pid <= 0)
        return std::nullopt;
    return holder;
}

// Whether the lock file holding `content` (modified at `modified`, seconds) has been left behind.
bool is_stale(const std::string& content, long long modified)
{
    const long long now = std::time(nullptr);
    const long long limit = DataFileLock::stale_after.count();
    const std::optional<Holder> holder = parse_holder(content);
    // Being written this moment, or not ours: only its age tells.
    if (!holder)
        return now - modified > limit;
    if (holder->host == host_name() && ::kill(static_cast<pid_t>(holder->pid), 0) != 0 && errno == ESRCH)
        return true;
    return now - holder->time > limit;
}

// Removes the lock file at `path` if it has been left behind and is still the one judged so.
void take_over_if_stale(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return;
    const std::optional<std::string> content = read_small_file(path);
    if (!content || !is_stale(*content, status.st_mtime))
        return;
    if (read_small_file(path) == content)
        ::unlink(path.c_str());
}

}  // namespace

DataFileLocation locate_data_file()
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(EXCEL_FILE, nullptr), &std::free);
    std::error_code ec;
    const std::filesystem::path file = resolved ? std::filesystem::path(resolved.get())
                                                : std::filesystem::current_path(ec) / EXCEL_FILE;
    return {file.parent_path().string(), file.filename().string()};
}

std::string lock_file_name(const std::string& file_name)
{
    return "." + file_name + ".meibo-lock";
}

bool shared_folder_protection()
{
    return protection_on;
}

void set_shared_folder_protection(bool on)
{
    protection_on = on;
}

DataFileLock::DataFileLock(std::chrono::milliseconds patience) : location_(locate_data_file())
{
    if (!protection_on)
        return;
    lock_path_ = location_.directory + "/" + lock_file_name(location_.file_name);
    const std::string content = std::string(lock_tag) + "\n" + host_name() + "\n" + std::to_string(::getpid()) + "\n" +
                                std::to_string(static_cast<long long>(std::time(nullptr))) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int fd = FileCalls::current().open(lock_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
            int error = errno;
            if (::close(fd) != 0 && written)
                error = errno;
            else if (written) {
                content_ = content;
                return;
            }
            ::unlink(lock_path_.c_str());
            fail(Step::write, messages::LOCK_FAILED, error ? error : EIO);
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EACCES || error == EPERM)
            fail(Step::write, messages::folder_not_writable(location_.directory), error);
        if (error == EROFS)
            fail(Step::write, messages::WRITE_FORBIDDEN, error);
        // A filesystem without exclusive creation: go on without the lock file.
        if (is_unsupported(error))
            return;
        if (error != EEXIST)
            fail(Step::read, messages::LOCK_FAILED, error);
        take_over_if_stale(lock_path_);
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look: the holder may have just let go.
            if (::access(lock_path_.c_str(), F_OK) == 0 || errno != ENOENT)
                fail(Step::busy, messages::BUSY, EWOULDBLOCK);
            continue;
        }
        std::this_thread::sleep_for(retry_interval);
    }
}

DataFileLock::~DataFileLock()
{
    // Only our own: a copy that took it over as stale holds it now.
    if (!content_.empty() && read_small_file(lock_path_) == content_)
        ::unlink(lock_path_.c_str());
}

}  // namespace store
