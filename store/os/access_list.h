#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file's access list as Linux keeps it in the attribute "system.posix_acl_access", and the one a
// new file gets when it replaces a file whose owner or group it could not keep: plain data, no calls.
namespace store {

// One entry of the list: a tag, permission bits (4 read, 2 write, 1 execute) and a user or group ID.
struct AccessEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
    bool operator==(const AccessEntry&) const = default;
};
enum : std::uint16_t { owner_entry = 0x01, user_entry = 0x02, group_entry_of_file = 0x04, group_entry = 0x08,
                       mask_entry = 0x10, other_entry = 0x20 };
static_assert(sizeof(AccessEntry) == 8);
// The ID of the entries that name nobody: the owner's, the file's group's, the mask and others'.
constexpr std::uint32_t no_id = UINT32_MAX;

// The entries of the attribute's value `bytes`: a version number, then the entries in this
// machine's byte order. None when it is too short to have a version (no list).
std::optional<std::vector<AccessEntry>> parse_access_list(std::string_view bytes);
// The attribute's value for `entries`, as parse_access_list reads it.
std::string access_list_bytes(const std::vector<AccessEntry>& entries);

// A file's owner, group and mode (of which only the permission bits, 0777, count here).
struct Ownership {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
};

// Whether the new file `made` keeps out the owner or the group of `old_file` who had access to it:
// only the superuser may give a file away, and the saving user may be no member of the group.
bool loses_access(const Ownership& old_file, const Ownership& made);

// The access list for `made` that gives the old owner and group of `old_file`, where `made` lost
// them, their access by name, so that the user who had the file and the group's members can
// still read and save it; `old_list` is `old_file`'s list, none where it has none. Sorted by tag
// and ID, with a mask that lets through what the old list let through and what was added. Empty
// where `made` lost nothing: it needs no list.
std::vector<AccessEntry> access_kept_by_name(const Ownership& old_file, const Ownership& made,
                                             const std::optional<std::vector<AccessEntry>>& old_list);

}  // namespace store
