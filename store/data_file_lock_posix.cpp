#include "store/data_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "store/messages.h"
#include "store/record_store.h"

namespace store {

namespace {

constexpr std::chrono::milliseconds retry_interval{10};

[[noreturn]] void fail(Step step, const char* cause, int error)
{
    throw StoreError(step, std::string(EXCEL_FILE) + ": " + cause + "（" + std::generic_category().message(error) + "）");
}

}  // namespace

DataFileLock::DataFileLock(std::chrono::milliseconds patience)
{
    // The working directory holds the data file (its name is relative).
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        fail(Step::read, messages::LOCK_FAILED, errno);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd_);
            if (error == EWOULDBLOCK)
                fail(Step::busy, messages::BUSY, error);
            fail(Step::read, messages::LOCK_FAILED, error);
        }
        std::this_thread::sleep_for(retry_interval);
    }
}

DataFileLock::~DataFileLock()
{
    // Closing the descriptor releases the lock.
    ::close(fd_);
}

}  // namespace store
