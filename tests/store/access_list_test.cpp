// The access list a saved file gets where it could not keep the replaced file's owner or group.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "os/access_list.h"

namespace store {

void PrintTo(const AccessEntry& entry, std::ostream* out)
{
    *out << "{tag " << entry.tag << ", permissions " << entry.permissions << ", id "
         << (entry.id == no_id ? std::string("none") : std::to_string(entry.id)) << "}";
}

}  // namespace store

namespace {

using store::AccessEntry;
using store::no_id;
using store::Ownership;

constexpr std::uint16_t owner = store::owner_entry, user = store::user_entry,
                        file_group = store::group_entry_of_file, group = store::group_entry,
                        mask = store::mask_entry, other = store::other_entry;

// The replaced file belongs to user 1000 and group 100; the saving user is 1001, whose own group is 1001.
TEST(AccessList, OldOwnerAndGroupKeepTheirAccessByName)
{
    struct Case {
        const char* name;
        Ownership old_file;
        Ownership made;
        std::optional<std::vector<AccessEntry>> old_list;
        std::vector<AccessEntry> kept;
    };
    const Case cases[] = {
        {"owner lost, no list", {1000, 100, 0100640}, {1001, 100, 0100600}, std::nullopt,
         {{owner, 6, no_id}, {user, 6, 1000}, {file_group, 4, no_id}, {mask, 6, no_id}, {other, 0, no_id}}},
        {"group lost, no list", {1000, 100, 0100640}, {1000, 1001, 0100600}, std::nullopt,
         {{owner, 6, no_id}, {file_group, 0, no_id}, {group, 4, 100}, {mask, 4, no_id}, {other, 0, no_id}}},
        {"both lost, no list", {1000, 100, 0100764}, {1001, 1001, 0100600}, std::nullopt,
         {{owner, 7, no_id}, {user, 7, 1000}, {file_group, 0, no_id}, {group, 6, 100}, {mask, 7, no_id},
          {other, 4, no_id}}},
        // The owning group's entry, not the mode's group bits (the mask), says what the group had;
        // a named entry for the old owner is widened, not doubled; the mask only widens.
        {"both lost, list with mask",
         {1000, 100, 0100640},
         {1001, 1001, 0100600},
         std::vector<AccessEntry>{{owner, 6, no_id}, {user, 4, 2000}, {user, 1, 1000}, {file_group, 6, no_id},
                                  {mask, 4, no_id}, {other, 0, no_id}},
         {{owner, 6, no_id}, {user, 7, 1000}, {user, 4, 2000}, {file_group, 0, no_id}, {group, 6, 100},
          {mask, 6, no_id}, {other, 0, no_id}}},
        // Without a mask, the new one lets through every entry it bounds.
        {"owner lost, list without mask",
         {1000, 100, 0100640},
         {1001, 100, 0100600},
         std::vector<AccessEntry>{{owner, 6, no_id}, {user, 5, 2000}, {file_group, 4, no_id}, {other, 4, no_id}},
         {{owner, 6, no_id}, {user, 6, 1000}, {user, 5, 2000}, {file_group, 4, no_id}, {mask, 7, no_id},
          {other, 4, no_id}}},
        // The list kept the group out already: nobody to name.
        {"group lost, list keeps the group out",
         {1000, 100, 0100660},
         {1000, 1001, 0100600},
         std::vector<AccessEntry>{{owner, 6, no_id}, {user, 6, 2000}, {file_group, 0, no_id}, {mask, 6, no_id},
                                  {other, 0, no_id}},
         {{owner, 6, no_id}, {user, 6, 2000}, {file_group, 0, no_id}, {mask, 6, no_id}, {other, 0, no_id}}},
        // What had no access is not lost: no list at all.
        {"owner without access", {1000, 100, 0100060}, {1001, 100, 0100600}, std::nullopt, {}},
        {"group without access", {1000, 100, 0100600}, {1000, 1001, 0100600}, std::nullopt, {}},
        {"nothing changed", {1000, 100, 0100660}, {1000, 100, 0100600}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store::loses_access(c.old_file, c.made), !c.kept.empty());
        EXPECT_EQ(store::access_kept_by_name(c.old_file, c.made, c.old_list), c.kept);
    }
}

// The attribute's layout: a version (2), then each entry's tag, permissions and ID, in this
// machine's byte order (little-endian on every machine meibo runs on).
TEST(AccessList, BytesAsTheAttributeHoldsThem)
{
    const std::vector<AccessEntry> entries{{owner, 6, no_id}, {user, 4, 1000}};
    const std::string bytes = store::access_list_bytes(entries);
    EXPECT_EQ(bytes, std::string("\x02\0\0\0"
                                 "\x01\0\x06\0\xff\xff\xff\xff"
                                 "\x02\0\x04\0\xe8\x03\0\0",
                                 20));
    EXPECT_EQ(store::parse_access_list(bytes), entries);
    // A part of an entry at the end is left out; fewer bytes than a version is no list.
    EXPECT_EQ(store::parse_access_list(bytes + std::string("\x01\0\x06", 3)), entries);
    EXPECT_EQ(store::parse_access_list(bytes.substr(0, 4)), std::vector<AccessEntry>{});
    EXPECT_EQ(store::parse_access_list(bytes.substr(0, 3)), std::nullopt);
    EXPECT_EQ(store::parse_access_list(""), std::nullopt);
}

}  // namespace
