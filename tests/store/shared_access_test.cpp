// A register several users share through a group and an access list: a save by one leaves the
// file as open to the others as it was. Real users, made for the test, act in child processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "store/record_store.h"
#include "support/fuse_mount.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::exit_status;
using test_support::spawn_in;

bool has_program(const std::string& name)
{
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string attribute(const fs::path& path, const char* name)
{
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return value;
}

constexpr const char* group_name = "meiboshared";

// The entries of a file's access list: (tag, ID) to permission bits. Tags: 1 owner, 2 named user,
// 4 owning group, 8 named group, 16 mask, 32 others (IDs only for named entries).
std::map<std::pair<int, std::uint32_t>, int> access_entries(const fs::path& path)
{
    std::map<std::pair<int, std::uint32_t>, int> entries;
    const std::string list = attribute(path, "system.posix_acl_access");
    for (std::size_t at = 4; at + 8 <= list.size(); at += 8) {
        std::uint16_t tag = 0, permissions = 0;
        std::uint32_t id = 0;
        std::memcpy(&tag, list.data() + at, 2);
        std::memcpy(&permissions, list.data() + at + 2, 2);
        std::memcpy(&id, list.data() + at + 4, 4);
        entries[{tag, (tag == 2 || tag == 8) ? id : 0}] = permissions;
    }
    return entries;
}

uid_t uid_of(const char* name)
{
    const passwd* user = ::getpwnam(name);
    return user ? user->pw_uid : static_cast<uid_t>(-1);
}

struct User {
    const char* name;
    bool in_group;
};
const std::vector<User> users = {{"meiboalice", true}, {"meibobob", true}, {"meibocarol", false}};

// Runs `body` in `folder` as the user `name`, with the user's own groups.
int as_user(const std::string& name, const fs::path& folder, const std::function<int()>& body)
{
    return exit_status(spawn_in(folder, [&] {
        const passwd* user = ::getpwnam(name.c_str());
        if (!user || ::initgroups(user->pw_name, user->pw_gid) != 0 || ::setgid(user->pw_gid) != 0 ||
            ::setuid(user->pw_uid) != 0)
            return 2;
        return body();
    }));
}

int register_one(const std::string& name)
{
    try {
        test_support::register_record({"", "", name, "", "", "", ""});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 1;
    }
}

}  // namespace

// alice and bob share a group, in a folder without the set-group-ID bit; carol is let in by the
// file's access list. After a member's save the file keeps its group, its bits and its access
// list; after anyone's, its other extended attributes, and every one of them can still save.
TEST(SharedAccess, GroupMembersAndAnAccessListUserKeepTheirAccessAfterEachOthersSaves)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "users can only be made and taken on by the superuser";
    for (const char* tool : {"useradd", "groupadd", "setfacl"}) {
        if (!has_program(tool))
            GTEST_SKIP() << "'" << tool << "' is not installed (see scripts/packages-test.txt)";
    }
    run(std::string("groupadd -f ") + group_name);
    for (const auto& user : users) {
        if (!::getpwnam(user.name)) {
            ASSERT_TRUE(run(std::string("useradd -M -U -s /usr/sbin/nologin ") + (user.in_group ? "-G meiboshared " : "") +
                            user.name))
                << user.name;
        }
    }
    const group* shared = ::getgrnam(group_name);
    ASSERT_NE(shared, nullptr);
    const gid_t shared_gid = shared->gr_gid;

    test_support::TempDir root;
    fs::permissions(root.path(), fs::perms(0755));
    const fs::path folder = root.path() / "register";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, shared_gid), 0);
    fs::permissions(folder, fs::perms(0770));
    ASSERT_TRUE(run("setfacl -m u:meibocarol:rwx '" + folder.string() + "'"));
    const fs::path file = folder / "data.xlsx";

    ASSERT_EQ(as_user("meiboalice", folder,
                      [&] {
                          test_support::ensure_data_file();
                          return ::chown("data.xlsx", static_cast<uid_t>(-1), shared_gid) == 0 &&
                                         ::chmod("data.xlsx", 0660) == 0 && register_one("alice") == 0
                                     ? 0
                                     : 1;
                      }),
              0);
    ASSERT_TRUE(run("setfacl -m u:meibocarol:rw '" + file.string() + "'"));
    ASSERT_EQ(::setxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
    struct stat before {};
    ::stat(file.c_str(), &before);
    ASSERT_FALSE(attribute(file, "system.posix_acl_access").empty());

    int saved = 1;
    for (const char* name : {"meibobob", "meiboalice", "meibocarol", "meiboalice", "meibobob"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(as_user(name, folder, [name] { return register_one(name); }), 0);
        ++saved;
        struct stat after {};
        ::stat(file.c_str(), &after);
        // Until carol, no member of the group, saves: then the group keeps its access by name.
        // Whoever owned the file before keeps it by name too; nobody else gains any.
        if (saved <= 3) {
            EXPECT_EQ(after.st_gid, shared_gid);
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        }
        const auto entries = access_entries(file);
        EXPECT_EQ(entries.at({2, uid_of("meibocarol")}), 6);
        for (const auto& [entry, permissions] : entries) {
            if (entry.first == 2) {
                EXPECT_TRUE(entry.second == uid_of("meibocarol") || entry.second == uid_of("meiboalice") ||
                            entry.second == uid_of("meibobob"))
                    << entry.second;
            }
        }
        EXPECT_EQ(attribute(file, "user.note"), "kept");
        for (const auto& user : users) {
            EXPECT_EQ(as_user(user.name, folder, [] { return ::access("data.xlsx", R_OK | W_OK); }), 0) << user.name;
        }
        // Nobody else was let in.
        EXPECT_EQ(after.st_mode & 07, 0u);
    }
    std::string listing;
    EXPECT_EQ(as_user("meibocarol", folder,
                      [&] {
                          listing = test_support::list_all();
                          return std::count(listing.begin(), listing.end(), '\n') == saved + 1 ? 0 : 1;
                      }),
              0);
}

// dave keeps his register to himself (0600) and lets erin in by the access list alone; after
// erin's save the file is hers, and dave keeps his access by name: each can save after the other.
TEST(SharedAccess, TheOwnerKeepsAccessAfterAnAccessListUsersSave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "users can only be made and taken on by the superuser";
    for (const char* tool : {"useradd", "setfacl"}) {
        if (!has_program(tool))
            GTEST_SKIP() << "'" << tool << "' is not installed (see scripts/packages-test.txt)";
    }
    for (const char* name : {"meibodave", "meiboerin"}) {
        if (!::getpwnam(name)) {
            ASSERT_TRUE(run(std::string("useradd -M -U -s /usr/sbin/nologin ") + name)) << name;
        }
    }
    test_support::TempDir root;
    fs::permissions(root.path(), fs::perms(0755));
    const fs::path folder = root.path() / "register";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0700));
    ASSERT_TRUE(run("setfacl -m u:meibodave:rwx,u:meiboerin:rwx '" + folder.string() + "'"));
    const fs::path file = folder / "data.xlsx";
    ASSERT_EQ(as_user("meibodave", folder,
                      [] {
                          test_support::ensure_data_file();
                          return ::chmod("data.xlsx", 0600) == 0 ? 0 : 1;
                      }),
              0);
    ASSERT_TRUE(run("setfacl -m u:meiboerin:rw '" + file.string() + "'"));

    int saved = 0;
    for (const char* name : {"meiboerin", "meibodave", "meiboerin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(as_user(name, folder, [name] { return register_one(name); }), 0);
        ++saved;
        struct stat after {};
        ::stat(file.c_str(), &after);
        EXPECT_EQ(after.st_uid, uid_of(name));
        for (const char* user : {"meibodave", "meiboerin"}) {
            EXPECT_EQ(as_user(user, folder, [] { return ::access("data.xlsx", R_OK | W_OK); }), 0) << user;
        }
        // Nobody else was let in.
        EXPECT_EQ(after.st_mode & 07, 0u);
    }
    std::string listing;
    EXPECT_EQ(as_user("meibodave", folder,
                      [&] {
                          listing = test_support::list_all();
                          return std::count(listing.begin(), listing.end(), '\n') == saved + 1 ? 0 : 1;
                      }),
              0);
}
