// Saving the data file crash-safely through the operating system's calls, with failures put into
// chosen calls: every failure leaves the file as it was and nothing beside it.
#include "save/file_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "store/store_error.h"
#include "support/faulty_file_system.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using store::FsError;
using test_support::Call;
using test_support::FaultyFileSystem;
using test_support::fails_with;
using test_support::read_file;
using test_support::write_file;

const std::string OLD_CONTENT = "old workbook bytes";
const std::string NEW_CONTENT = "the new workbook, longer than the old one";
const std::string DETAIL = "（failure made by the test）";

class FileReplaceTest : public ::testing::Test {
protected:
    // The names in `sub` below the test directory, sorted.
    std::vector<std::string> entries(const fs::path& sub = ".") const
    {
        return test_support::directory_listing(dir_.path() / sub);
    }

    test_support::InTempDir dir_;
    store::FileSystem& system_ = store::system_file_system();
};

// Fails `call` of the new data file (or, for a rename, of the move into place) with `error`.
FaultyFileSystem::Fault failing(Call failed, FsError error)
{
    return [failed, error](Call call, const std::string& path) -> std::optional<store::FsResult> {
        const bool ours = test_support::is_new_data_file(path) ||
                          ((call == Call::rename || call == Call::keep_attributes) && path.ends_with("data.xlsx"));
        if (call == failed && ours)
            return fails_with(error);
        return std::nullopt;
    };
}

TEST_F(FileReplaceTest, ReplacesContent)
{
    struct Case {
        std::string old_content;
        std::string new_content;
    };
    const Case cases[] = {
        {OLD_CONTENT, NEW_CONTENT},
        {NEW_CONTENT, OLD_CONTENT},  // the old tail must not survive
        {OLD_CONTENT, ""},
        {"", NEW_CONTENT},
        {OLD_CONTENT, std::string(3 << 20, '\x01')},  // in several pieces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.new_content.size());
        write_file("data.xlsx", c.old_content);
        store::replace_file(system_, "data.xlsx", c.new_content);
        EXPECT_EQ(read_file("data.xlsx"), c.new_content);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
}

TEST_F(FileReplaceTest, KeepsPermissionBits)
{
    write_file("data.xlsx", OLD_CONTENT);
    fs::permissions("data.xlsx", fs::perms(0640));
    store::replace_file(system_, "data.xlsx", NEW_CONTENT);
    EXPECT_EQ(fs::status("data.xlsx").permissions(), fs::perms(0640));
}

TEST_F(FileReplaceTest, WritesThroughChainOfRelativeLinks)
{
    fs::create_directory("books");
    write_file("books/members.xlsx", OLD_CONTENT);
    fs::create_symlink("middle.xlsx", "data.xlsx");
    fs::create_symlink("books/members.xlsx", "middle.xlsx");

    store::replace_file(system_, "data.xlsx", NEW_CONTENT);

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("data.xlsx")));
    EXPECT_EQ(fs::read_symlink("data.xlsx"), "middle.xlsx");
    EXPECT_EQ(fs::read_symlink("middle.xlsx"), "books/members.xlsx");
    EXPECT_EQ(read_file("books/members.xlsx"), NEW_CONTENT);
    EXPECT_EQ(entries(), (std::vector<std::string>{"books", "data.xlsx", "middle.xlsx"}));
    EXPECT_EQ(entries("books"), std::vector<std::string>{"members.xlsx"});
}

TEST_F(FileReplaceTest, FailureAtAnyStepLeavesFileAsItWas)
{
    struct Case {
        Call call;
        FsError error;
        store::Cause cause;
    };
    const Case cases[] = {
        {Call::keep_attributes, FsError::failed, store::Cause::write_failed},
        {Call::write, FsError::no_space, store::Cause::disk_full},
        {Call::sync, FsError::failed, store::Cause::write_failed},
        {Call::close, FsError::failed, store::Cause::write_failed},
        {Call::rename, FsError::read_only, store::Cause::write_forbidden},
        {Call::rename, FsError::owner_only, store::Cause::owner_only},
        {Call::rename, FsError::in_use, store::Cause::open_in_another_program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(store::cause_name(c.cause));
        write_file("data.xlsx", OLD_CONTENT);
        FaultyFileSystem faulty(failing(c.call, c.error));
        try {
            store::replace_file(faulty, "data.xlsx", NEW_CONTENT);
            ADD_FAILURE() << "no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.cause(), c.cause);
            // The log keeps what the system said.
            EXPECT_EQ("（" + e.detail() + "）", DETAIL);
            EXPECT_EQ(std::string(e.what()), "data.xlsx: " + std::string(store::cause_name(c.cause)) + DETAIL);
        }
        EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
}

// FAT through FUSE reports a full disk as "operation not permitted": the free space names the cause.
TEST_F(FileReplaceTest, AWriteFailingOnAFullDiskNamesTheFullDiskWhateverTheError)
{
    struct Case {
        FsError error;
        std::uint64_t free_bytes;
        store::Cause cause;
    };
    const Case cases[] = {
        {FsError::access_denied, 0, store::Cause::disk_full},
        {FsError::failed, 0, store::Cause::disk_full},
        {FsError::access_denied, 1u << 30, store::Cause::write_forbidden},
        {FsError::failed, 1u << 30, store::Cause::write_failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(store::cause_name(c.cause)) + ", free " + std::to_string(c.free_bytes));
        write_file("data.xlsx", OLD_CONTENT);
        FaultyFileSystem faulty(failing(Call::write, c.error));
        faulty.free_bytes = c.free_bytes;
        try {
            store::replace_file(faulty, "data.xlsx", NEW_CONTENT);
            ADD_FAILURE() << "no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.cause(), c.cause);
        }
        EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    }
}

TEST_F(FileReplaceTest, RefusesWhatIsNotAnExistingFile)
{
    struct Case {
        const char* what;
        void (*make)();
        store::Cause cause;
    };
    const Case cases[] = {
        {"missing", [] {}, store::Cause::file_not_found},
        {"dangling link", [] { fs::create_symlink("gone.xlsx", "data.xlsx"); }, store::Cause::file_not_found},
        {"directory", [] { fs::create_directory("data.xlsx"); }, store::Cause::is_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("data.xlsx");
        c.make();
        const std::vector<std::string> before = entries();
        try {
            store::replace_file(system_, "data.xlsx", NEW_CONTENT);
            ADD_FAILURE() << "no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.cause(), c.cause);
        }
        EXPECT_EQ(entries(), before);
        EXPECT_FALSE(fs::exists("gone.xlsx"));
    }
}

TEST_F(FileReplaceTest, RefusesReadOnlyFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop the superuser";
    write_file("data.xlsx", OLD_CONTENT);
    fs::permissions("data.xlsx", fs::perms(0444));
    try {
        store::replace_file(system_, "data.xlsx", NEW_CONTENT);
        ADD_FAILURE() << "no error";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.cause(), store::Cause::write_forbidden);
    }
    EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
}

// A change asks whether the file may be replaced as it reads it back just before the move: a
// refusal names its cause and leaves the file as it was, with nothing left beside it.
TEST_F(FileReplaceTest, AChangeToAFileThatMayNotBeReplacedLeavesItAsItWas)
{
    const std::pair<FsError, store::Cause> cases[] = {
        {FsError::read_only, store::Cause::write_forbidden},
        {FsError::access_denied, store::Cause::write_forbidden},
        {FsError::in_use, store::Cause::open_in_another_program},
    };
    test_support::ensure_data_file();
    const std::string before = read_file("data.xlsx");
    for (const auto& [error, cause] : cases) {
        SCOPED_TRACE(store::cause_name(cause));
        FaultyFileSystem faulty([error](Call call, const std::string& path) -> std::optional<store::FsResult> {
            if (call == Call::check_replaceable && path.ends_with("/data.xlsx"))
                return fails_with(error);
            return std::nullopt;
        });
        try {
            test_support::register_record(faulty, {"", "", "登録", "", "", "", ""}, {});
            ADD_FAILURE() << "no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.cause(), cause);
        }
        EXPECT_EQ(read_file("data.xlsx"), before);
        EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
    }
    // The system's own answer: a file its owner made read-only.
    if (::geteuid() == 0)
        return;
    fs::permissions("data.xlsx", fs::perms(0444));
    try {
        test_support::register_record(system_, {"", "", "登録", "", "", "", ""}, {});
        ADD_FAILURE() << "no error";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.cause(), store::Cause::write_forbidden);
    }
    EXPECT_EQ(read_file("data.xlsx"), before);
    EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
}

// Something that appears at the name while the file is made is never replaced.
TEST_F(FileReplaceTest, CreateLeavesAloneWhatAppearedMeanwhile)
{
    FaultyFileSystem other_creator([](Call call, const std::string& path) -> std::optional<store::FsResult> {
        // The other creator gets there just before the new file is put in place.
        if (call == Call::rename && path.ends_with("data.xlsx"))
            write_file("data.xlsx", OLD_CONTENT);
        return std::nullopt;
    });
    store::create_file(other_creator, "data.xlsx", NEW_CONTENT);
    EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    EXPECT_EQ(entries(), std::vector<std::string>{"data.xlsx"});
}

// A failure to put the finished file in place leaves no data.xlsx at all, so that the next start
// creates it afresh.
TEST_F(FileReplaceTest, AFirstStartThatFailsLeavesNoFile)
{
    FaultyFileSystem faulty(failing(Call::rename, FsError::failed));
    try {
        store::create_file(faulty, "data.xlsx", NEW_CONTENT);
        ADD_FAILURE() << "no error";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.step(), store::Step::create);
    }
    EXPECT_TRUE(entries().empty());
}

// A folder the user may not create files in is named as the cause, at first start and at every
// save; a read-only medium keeps the write-protected cause; a folder that is gone is named as gone.
TEST_F(FileReplaceTest, AFolderThatCannotBeWrittenIsNamed)
{
    const std::string folder = fs::canonical(dir_.path()).string();
    struct Case {
        FsError error;
        store::Cause cause;
        std::string path;  // the folder the cause names
    };
    const Case cases[] = {
        {FsError::access_denied, store::Cause::folder_not_writable, folder},
        {FsError::read_only, store::Cause::write_forbidden, ""},
        {FsError::folder_missing, store::Cause::folder_missing, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(store::cause_name(c.cause));
        FaultyFileSystem faulty(failing(Call::create, c.error));
        fs::remove("data.xlsx");
        try {
            store::create_file(faulty, folder + "/data.xlsx", NEW_CONTENT);
            ADD_FAILURE() << "created";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.step(), store::Step::create);
            EXPECT_EQ(e.cause(), c.cause);
            EXPECT_EQ(e.path(), c.path);
        }
        EXPECT_TRUE(entries().empty());
        write_file("data.xlsx", OLD_CONTENT);
        try {
            store::replace_file(faulty, "data.xlsx", NEW_CONTENT);
            ADD_FAILURE() << "saved";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.step(), store::Step::write);
            EXPECT_EQ(e.cause(), c.cause);
            EXPECT_EQ(e.path(), c.path);
            EXPECT_EQ("（" + e.detail() + "）", DETAIL);
        }
        EXPECT_EQ(read_file("data.xlsx"), OLD_CONTENT);
    }
}

}  // namespace
