#include "store/file_replace.h"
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
