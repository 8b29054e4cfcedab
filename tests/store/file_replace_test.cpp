#include "store/file_calls_posix.h"
#include "store/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "store/store_error.h"

namespace {

namespace fs = std::filesystem;

const std::string OLD_CONTENT = "old workbook bytes";
const std::string NEW_CONTENT = "the new workbook, longer than the old one";

// How often the fake calls below have been made in the current test.
int write_calls = 0;
int fsync_calls = 0;

// Each test works in a fresh directory under /tmp, which is also the working directory, so
// paths are given as the program gives them: "data.xlsx".
class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_calls = 0;
        fsync_calls = 0;
        std::string name = "/tmp/meibo-file-replace-XXXXXX";
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        directory_ = name;
        previous_directory_ = fs::current_path();
        fs::current_path(directory_);
    }

    void TearDown() override {
        fs::current_path(previous_directory_);
        fs::remove_all(directory_);
    }

    static void write_file(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The names in `sub` below the test directory, sorted.
    std::vector<std::string> entries(const fs::path& sub = ".") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_ / sub)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path directory_;
    fs::path previous_directory_;
};

std::string system_text(int error) {
    return std::generic_category().message(error);
}

TEST_F(FileReplaceTest, ReplacesContent) {
    struct Case {
        std::string old_content;
        std::string new_content;
    };
    const Case cases[] = {
        {OLD_CONTENT, NEW_CONTENT},
        {NEW_CONTENT, OLD_CONTENT},  // the old tail must not survive
        {OLD_CONTENT, ""},
        {"", NEW_CONTENT},
        {OLD_CONTENT, std::string(1 << 20, '\x01')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_content.size());
        write_file("data.xlsx", c.old_content);
        store::replace_file("data.xlsx", c.new_content);
        EXPECT_EQ(read_file("data.xlsx"), c.new_content);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
}

TEST_F(FileReplaceTest, KeepsPermissionBits) {
    write_file("data.xlsx", OLD_CONTENT);
    fs::permissions("data.xlsx", fs::perms(0640));
    store::replace_file("data.xlsx", NEW_CONTENT);
    EXPECT_EQ(fs::status("data.xlsx").permissions(), fs::perms(0640));
}

TEST_F(FileReplaceTest, WritesThroughChainOfRelativeLinks) {
    fs::create_directory("books");
    write_file("books/members.xlsx", OLD_CONTENT);
    fs::create_symlink("middle.xlsx", "data.xlsx");
    fs::create_symlink("books/members.xlsx", "middle.xlsx");

    store::replace_file("data.xlsx", NEW_CONTENT);

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("data.xlsx")));
    EXPECT_EQ(fs::read_symlink("data.xlsx"), "middle.xlsx");
    EXPECT_EQ(fs::read_symlink("middle.xlsx"), "books/members.xlsx");
    EXPECT_EQ(read_file("books/members.xlsx"), NEW_CONTENT);
    EXPECT_EQ(entries(), (std::vector<std::string>{"books", "data.xlsx", "middle.xlsx"}));
    EXPECT_EQ(entries("books"), std::vector<std::string>{"members.xlsx"});
}

TEST_F(FileReplaceTest, RetriesInterruptedAndPartialWrites) {
    // Every other call is interrupted; the rest take at most three bytes.
    auto choppy_write = [](int fd, const void* data, size_t size) -> ssize_t {
        if (++write_calls % 2 == 1) {
            errno = EINTR;
            return -1;
        }
        return ::write(fd, data, std::min<size_t>(size, 3));
    };
    write_file("data.xlsx", OLD_CONTENT);
    store::replace_file("data.xlsx", NEW_CONTENT, {choppy_write, ::fsync, ::rename});
    EXPECT_EQ(read_file("data.xlsx"), NEW_CONTENT);
}

TEST_F(FileReplaceTest, IgnoresFailedDirectoryFlush) {
    // The first flush is the file's, the second the directory's, after the rename.
    auto directory_flush_fails = [](int fd) -> int {
        if (++fsync_calls == 1) return ::fsync(fd);
        errno = EINVAL;
        return -1;
    };
    write_file("data.xlsx", OLD_CONTENT);
    store::replace_file("data.xlsx", NEW_CONTENT, {::write, directory_flush_fails, ::rename});
    EXPECT_EQ(read_file("data.xlsx"), NEW_CONTENT);
    EXPECT_EQ(fsync_calls, 2);
}

TEST_F(FileReplaceTest, FailureAtAnyStepLeavesFileAsItWas) {
    struct Case {
        const char* step;
        store::FileCalls calls;
        int error;
        const char* cause;
    };
    const Case cases[] = {
        {"write",
         {[](int, const void*, size_t) -> ssize_t {
              errno = ENOSPC;
              return -1;
          },
          ::fsync, ::rename},
         ENOSPC, store::messages::DISK_FULL},
        {"short write, then over quota",
         {[](int fd, const void* data, size_t size) -> ssize_t {
              if (++write_calls == 1) return ::write(fd, data, size / 2);
              errno = EDQUOT;
              return -1;
          },
          ::fsync, ::rename},
         EDQUOT, store::messages::DISK_FULL},
        {"fsync",
         {::write,
          [](int) -> int {
              errno = EIO;
              return -1;
          },
          ::rename},
         EIO, store::messages::WRITE_FAILED},
        {"rename",
         {::write, ::fsync,
          [](const char*, const char*) -> int {
              errno = EROFS;
              return -1;
          }},
         EROFS, store::messages::WRITE_FORBIDDEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        write_calls = 0;
        write_file("data.xlsx", OLD_CONTENT);
        try {
            store::replace_file("data.xlsx", NEW_CONTENT, c.calls);
            ADD_FAILURE() << "no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("data.xlsx: ") + c.cause + "（" + system_text(c.error) + "）");
        }
        EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
}

// FAT through FUSE reports a full disk as "operation not permitted": the free space names the cause.
TEST_F(FileReplaceTest, AWriteFailingOnAFullDiskNamesTheFullDiskWhateverTheError) {
    struct Case {
        int error;
        unsigned long free_blocks;
        const char* cause;
    };
    const Case cases[] = {
        {EPERM, 0, store::messages::DISK_FULL},
        {EIO, 0, store::messages::DISK_FULL},
        {EPERM, 1u << 20, store::messages::WRITE_FORBIDDEN},
        {EIO, 1u << 20, store::messages::WRITE_FAILED},
    };
    static int error = 0;
    static unsigned long free_blocks = 0;
    store::FileCalls calls{[](int, const void*, size_t) -> ssize_t {
                               errno = error;
                               return -1;
                           },
                           ::fsync, ::rename};
    calls.fstatvfs = [](int, struct statvfs* status) {
        *status = {};
        status->f_frsize = 4096;
        status->f_bavail = free_blocks;
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(system_text(c.error) + ", free blocks " + std::to_string(c.free_blocks));
        error = c.error;
        free_blocks = c.free_blocks;
        write_file("data.xlsx", OLD_CONTENT);
        try {
            store::replace_file("data.xlsx", NEW_CONTENT, calls);
            ADD_FAILURE() << "no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.cause(), c.cause);
            // The log keeps what the system said.
            EXPECT_EQ(std::string(e.what()), std::string("data.xlsx: ") + c.cause + "（" + system_text(c.error) + "）");
        }
        EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    }
}

TEST_F(FileReplaceTest, RefusesWhatIsNotAnExistingFile) {
    struct Case {
        const char* what;
        void (*make)();
        int error;
    };
    const Case cases[] = {
        {"missing", [] {}, ENOENT},
        {"dangling link", [] { fs::create_symlink("gone.xlsx", "data.xlsx"); }, ENOENT},
        {"directory", [] { fs::create_directory("data.xlsx"); }, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("data.xlsx");
        c.make();
        const std::vector<std::string> before = entries();
        try {
            store::replace_file("data.xlsx", NEW_CONTENT);
            ADD_FAILURE() << "no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(std::string(e.what()), "data.xlsx: " + std::string(store::messages::WRITE_FAILED) + "（" + system_text(c.error) + "）");
        }
        EXPECT_EQ(entries(), before);
        EXPECT_FALSE(fs::exists("gone.xlsx"));
    }
}

TEST_F(FileReplaceTest, RefusesReadOnlyFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop the superuser";
    write_file("data.xlsx", OLD_CONTENT);
    fs::permissions("data.xlsx", fs::perms(0444));
    try {
        store::replace_file("data.xlsx", NEW_CONTENT);
        ADD_FAILURE() << "no error";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(std::string(e.what()), "data.xlsx: " + std::string(store::messages::WRITE_FORBIDDEN) + "（" + system_text(EACCES) + "）");
    }
    EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
}

}  // namespace

namespace {

// The errors of the fake calls below, set by each case.
int link_error = 0;
int renameat2_error = 0;
int rename_error = 0;
int fchmod_error = 0;
int temporary_error = 0;

store::FileCalls unusual_filesystem() {
    store::FileCalls calls{::write, ::fsync, [](const char* from, const char* to) -> int {
                               if (rename_error == 0) return ::rename(from, to);
                               errno = rename_error;
                               return -1;
                           }};
    calls.link = [](const char* from, const char* to) -> int {
        if (link_error == 0) return ::link(from, to);
        errno = link_error;
        return -1;
    };
    calls.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) -> int {
        if (renameat2_error == 0) return ::renameat2(from_dir, from, to_dir, to, flags);
        errno = renameat2_error;
        return -1;
    };
    calls.fchmod = [](int fd, mode_t mode) -> int {
        if (fchmod_error == 0) return ::fchmod(fd, mode);
        errno = fchmod_error;
        return -1;
    };
    calls.fchown = [](int, uid_t, gid_t) -> int {
        errno = fchmod_error ? fchmod_error : ENOSYS;
        return -1;
    };
    calls.mkostemp = [](char* pattern, int flags) -> int {
        if (temporary_error == 0) return ::mkostemp(pattern, flags);
        errno = temporary_error;
        return -1;
    };
    return calls;
}

void reset_errors() {
    link_error = renameat2_error = rename_error = fchmod_error = temporary_error = 0;
}

}  // namespace

// Where hard links, exclusive renames or both are missing, the first start still creates the
// file, complete, and leaves nothing else behind.
TEST_F(FileReplaceTest, CreatesWithoutHardLinksOrExclusiveRenames) {
    struct Case {
        int link_error;
        int renameat2_error;
    };
    const Case cases[] = {
        {EPERM, 0},  {ENOSYS, 0},      {EOPNOTSUPP, 0},     {EPERM, EINVAL},
        {ENOSYS, ENOSYS}, {EPERM, EOPNOTSUPP}, {0, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(system_text(c.link_error) + " / " + system_text(c.renameat2_error));
        fs::remove("data.xlsx");
        reset_errors();
        link_error = c.link_error;
        renameat2_error = c.renameat2_error;
        fchmod_error = ENOSYS;
        store::create_file("data.xlsx", NEW_CONTENT, unusual_filesystem());
        EXPECT_EQ(read_file("data.xlsx"), NEW_CONTENT);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
}

// Something that appears at the name while the file is made is never replaced.
TEST_F(FileReplaceTest, CreateLeavesAloneWhatAppearedMeanwhile) {
    for (int renameat2_failure : {EEXIST, EINVAL}) {
        SCOPED_TRACE(system_text(renameat2_failure));
        fs::remove("data.xlsx");
        reset_errors();
        link_error = EPERM;
        renameat2_error = renameat2_failure;
        // The other creator gets there just before the exclusive rename.
        write_file("data.xlsx", OLD_CONTENT);
        store::create_file("data.xlsx", NEW_CONTENT, unusual_filesystem());
        EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
}

// Without links and exclusive renames, a failure to put the finished file in place leaves no
// data.xlsx at all, so the next start creates it afresh.
TEST_F(FileReplaceTest, AFirstStartThatFailsLeavesNoFile) {
    reset_errors();
    link_error = ENOSYS;
    renameat2_error = EINVAL;
    rename_error = EIO;
    try {
        store::create_file("data.xlsx", NEW_CONTENT, unusual_filesystem());
        ADD_FAILURE() << "no error";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::create);
    }
    EXPECT_TRUE(entries().empty());
}

// Where the owner and permission bits cannot be kept, the save goes on and the new file is the
// saving user's alone; a real failure to set them still fails.
TEST_F(FileReplaceTest, SavesWherePermissionBitsCannotBeKept) {
    for (int error : {EPERM, ENOSYS, EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(system_text(error));
        write_file("data.xlsx", OLD_CONTENT);
        fs::permissions("data.xlsx", fs::perms(0644));
        reset_errors();
        fchmod_error = error;
        store::replace_file("data.xlsx", NEW_CONTENT, unusual_filesystem());
        EXPECT_EQ(read_file("data.xlsx"), NEW_CONTENT);
        EXPECT_EQ(fs::status("data.xlsx").permissions(), fs::perms(0600));
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
    write_file("data.xlsx", OLD_CONTENT);
    reset_errors();
    fchmod_error = EIO;
    EXPECT_THROW(store::replace_file("data.xlsx", NEW_CONTENT, unusual_filesystem()), store::StoreError);
    EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
}

TEST_F(FileReplaceTest, AFileFlushTheFilesystemDoesNotOfferIsNoFailure) {
    for (int error : {ENOSYS, EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(system_text(error));
        static int fsync_error;
        fsync_error = error;
        write_file("data.xlsx", OLD_CONTENT);
        store::replace_file("data.xlsx", NEW_CONTENT, {::write, [](int) -> int {
                                                           errno = fsync_error;
                                                           return -1;
                                                       },
                                                       ::rename});
        EXPECT_EQ(read_file("data.xlsx"), NEW_CONTENT);
    }
}

// A folder the user may not create files in is named as the cause, at first start and at every
// save; a read-only medium keeps the write-protected cause.
TEST_F(FileReplaceTest, AFolderThatCannotBeWrittenIsNamed) {
    const std::string folder = fs::canonical(directory_).string();
    struct Case {
        int error;
        std::string cause;
    };
    const Case cases[] = {
        {EACCES, store::messages::folder_not_writable(folder)},
        {EPERM, store::messages::folder_not_writable(folder)},
        {EROFS, store::messages::WRITE_FORBIDDEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(system_text(c.error));
        reset_errors();
        temporary_error = c.error;
        const std::string expected = "data.xlsx: " + c.cause + "（" + system_text(c.error) + "）";
        fs::remove("data.xlsx");
        try {
            store::create_file("data.xlsx", NEW_CONTENT, unusual_filesystem());
            ADD_FAILURE() << "created";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.step(), store::Step::create);
            EXPECT_EQ(std::string(e.what()), expected);
        }
        EXPECT_TRUE(entries().empty());
        write_file("data.xlsx", OLD_CONTENT);
        try {
            store::replace_file("data.xlsx", NEW_CONTENT, unusual_filesystem());
            ADD_FAILURE() << "saved";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.step(), store::Step::write);
            EXPECT_EQ(std::string(e.what()), expected);
        }
        EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    }
}
