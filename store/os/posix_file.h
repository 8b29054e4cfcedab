#pragma once

#include <string_view>
#include <sys/stat.h>

#include "store/file_system.h"

// A file open for writing by its descriptor, and what statx tells of a file as a FileInfo.
namespace store::posix {

// What `status` tells of a file: its kind, size, last write and identity (device and inode).
void fill(FileInfo& info, const struct statx& status);

// Owns the descriptor `fd`: closes it when destroyed unless close() did.
class PosixFile : public OpenFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override;

    int fd() const { return fd_; }

    FsResult write(std::string_view bytes) override;
    FsResult rewrite(std::string_view bytes) override;
    FsResult sync() override;
    FsResult info(FileInfo& info) override;
    FsResult close() override;

private:
    int fd_;
};

}  // namespace store::posix
