/*
 * Converts an access list between its attribute bytes and entries, and works out the list that a
 * replacement file needs when its owner or group differs from the old file's. The work starts from
 * the old list, or from one made out of the mode, then adds the lost owner and group by name, fits
 * the mask and sorts. It makes no system calls, so the caller reads and writes the attribute.
 */
#include "os/access_list.h"

#include <algorithm>
#include <cstring>

namespace store {

namespace {

constexpr std::uint32_t access_list_version = 2;

std::uint16_t owner_bits(const Ownership& file)
{
    return static_cast<std::uint16_t>((file.mode >> 6) & 7);
}

std::uint16_t group_bits(const Ownership& file)
{
    return static_cast<std::uint16_t>((file.mode >> 3) & 7);
}

// Adds `permissions` for the user or group `id` by name (`tag`) to `entries`.
void grant(std::vector<AccessEntry>& entries, std::uint16_t tag, std::uint32_t id, std::uint16_t permissions)
{
    // An entry already there for the same ID is widened, so no user or group is named twice.
    for (AccessEntry& entry : entries) {
        if (entry.tag == tag && entry.id == id) {
            entry.permissions |= permissions;
            return;
        }
    }
    entries.push_back({tag, permissions, id});
}

// Widens the mask, or adds one, by `added` and, where the list had no mask, by every entry it bounds.
void widen_mask(std::vector<AccessEntry>& entries, std::uint16_t added, bool had_mask)
{
    // The mask caps named users, named groups and the file's group. A list without one applied
    // those entries in full, so a new mask has to take in their bits too, or it would cut them
    // down.
    std::uint16_t mask = added;
    for (const AccessEntry& entry : entries) {
        if (!had_mask && (entry.tag == user_entry || entry.tag == group_entry || entry.tag == group_entry_of_file))
            mask |= entry.permissions;
    }
    bool mask_set = false;
    for (AccessEntry& entry : entries) {
        if (entry.tag == mask_entry) {
            entry.permissions |= mask;
            mask_set = true;
        }
    }
    if (!mask_set)
        entries.push_back({mask_entry, mask, no_id});
}

}  // namespace

std::optional<std::vector<AccessEntry>> parse_access_list(std::string_view bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    std::vector<AccessEntry> entries;
    // Starts past the version, which is not checked. A partial entry at the end is dropped: 24
    // bytes give two entries and leave four over.
    for (std::size_t at = 4; at + sizeof(AccessEntry) <= bytes.size(); at += sizeof(AccessEntry)) {
        AccessEntry entry;
        std::memcpy(&entry, bytes.data() + at, sizeof entry);
        entries.push_back(entry);
    }
    return entries;
}

std::string access_list_bytes(const std::vector<AccessEntry>& entries)
{
    std::string bytes(reinterpret_cast<const char*>(&access_list_version), 4);
    for (const AccessEntry& entry : entries)
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    return bytes;
}

bool loses_access(const Ownership& old_file, const Ownership& made)
{
    // Someone whose bits were 0 had nothing to lose: with mode 0604 a changed group does not
    // count.
    return (made.user != old_file.user && owner_bits(old_file) != 0) ||
           (made.group != old_file.group && group_bits(old_file) != 0);
}

std::vector<AccessEntry> access_kept_by_name(const Ownership& old_file, const Ownership& made,
                                             const std::optional<std::vector<AccessEntry>>& old_list)
{
    if (!loses_access(old_file, made))
        return {};
    // For example, mode 0640 of user 1000 remade by user 1001 in the same group gives owner 6,
    // user 1000 6, group 4, mask 6 and others 0.
    const std::uint16_t owner_permissions = owner_bits(old_file);
    // Without a list, the one the mode stands for: the owner's, the group's and others' bits.
    std::vector<AccessEntry> entries = old_list.value_or(std::vector<AccessEntry>{
        {owner_entry, owner_permissions, no_id},
        {group_entry_of_file, group_bits(old_file), no_id},
        {other_entry, static_cast<std::uint16_t>(old_file.mode & 7), no_id}});
    std::uint16_t group_permissions = group_bits(old_file);
    bool had_mask = false;
    if (old_list) {
        // In a list with a mask, the mode's group bits show the mask, so the group's own
        // permissions come from its entry.
        for (const AccessEntry& entry : *old_list) {
            if (entry.tag == group_entry_of_file)
                group_permissions = entry.permissions;
            had_mask = had_mask || entry.tag == mask_entry;
        }
    }
    std::uint16_t added = 0;
    if (made.user != old_file.user && owner_permissions != 0) {
        grant(entries, user_entry, old_file.user, owner_permissions);
        added |= owner_permissions;
    }
    if (made.group != old_file.group && group_bits(old_file) != 0 && group_permissions != 0) {
        // This entry now applies to the new file's group, which must not inherit what the old
        // group had.
        for (AccessEntry& entry : entries) {
            if (entry.tag == group_entry_of_file)
                entry.permissions = 0;
        }
        grant(entries, group_entry, old_file.group, group_permissions);
        added |= group_permissions;
    }
    widen_mask(entries, added, had_mask);
    // Linux accepts the entries only in tag order; a mask added last has to move before the entry
    // for others.
    std::sort(entries.begin(), entries.end(), [](const AccessEntry& a, const AccessEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    return entries;
}

}  // namespace store
