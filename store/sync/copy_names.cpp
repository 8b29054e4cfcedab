/*
 * Tells from a file name alone whether it is a sync client's conflict copy of a given file, and
 * which client made it. The name must be the file's stem and extension with something between
 * them; that middle part is then matched against each client's pattern in turn. Nothing here
 * touches the disk or keeps state, so a match says nothing about the file's content.
 */
#include "sync/copy_names.h"

#include <algorithm>
#include <string>

namespace store {

namespace {

// Windows computer names are at most this long.
constexpr std::size_t max_pc_name = 15;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool all_digits(std::string_view text, std::size_t count)
{
    return text.size() == count && std::all_of(text.begin(), text.end(), is_digit);
}

// "<yyyymmdd>-<hhmmss>" at the start of `text`; what follows it, or nullopt.
std::optional<std::string_view> after_date_time(std::string_view text)
{
    // The size is tested first, so that text[8] and both substr calls stay in range: 8 digits, a
    // hyphen and 6 digits make 15. Only digits are checked, so "99999999-999999" passes as well.
    if (text.size() < 15 || !all_digits(text.substr(0, 8), 8) || text[8] != '-' || !all_digits(text.substr(9, 6), 6))
        return std::nullopt;
    return text.substr(15);
}

bool contains_ascii_case_insensitive(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               // Only `text` is folded, so `part` must be given in lower case.
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           }) != text.end();
}

// What a sync client puts between a file's stem and its extension: `middle` with the client.
std::optional<SyncClient> client_of_middle(std::string_view middle, bool onedrive_folder)
{
    constexpr std::string_view syncthing = ".sync-conflict-";
    if (middle.starts_with(syncthing)) {
        // What follows the time must be nothing or a hyphen with seven capitals or digits, as in
        // "-ABCDEF2".
        const auto rest = after_date_time(middle.substr(syncthing.size()));
        // Since version 0.14 the short ID of the device that made the losing change follows.
        if (rest && (rest->empty() || (rest->size() == 8 && (*rest)[0] == '-' &&
                                       std::all_of(rest->begin() + 1, rest->end(),
                                                   [](char c) { return is_upper(c) || is_digit(c); }))))
            return SyncClient::syncthing;
        return std::nullopt;
    }
    constexpr std::string_view owncloud = "_conflict-";
    if (middle.starts_with(owncloud)) {
        const auto rest = after_date_time(middle.substr(owncloud.size()));
        return rest && rest->empty() ? std::optional(SyncClient::nextcloud) : std::nullopt;
    }
    if (middle.starts_with(" (") && middle.ends_with(")")) {
        const std::string_view inside = middle.substr(2, middle.size() - 3);
        // Must come before the next test, which would find the same words and answer dropbox.
        if (inside.starts_with("conflicted copy "))
            return SyncClient::nextcloud;
        if (contains_ascii_case_insensitive(inside, "conflicted copy") || inside.find("競合コピー") != std::string_view::npos)
            return SyncClient::dropbox;
        return std::nullopt;
    }
    if (onedrive_folder && middle.starts_with("-")) {
        std::string_view pc = middle.substr(1);
        // A second copy from the same PC is numbered.
        const auto hyphen = pc.rfind('-');
        // At most three digits count as a number: "DESK01-2" becomes "DESK01", while
        // "DESKTOP-1234567" stays whole.
        if (hyphen != std::string_view::npos && hyphen + 1 < pc.size() && pc.size() - hyphen - 1 <= 3 &&
            std::all_of(pc.begin() + static_cast<std::ptrdiff_t>(hyphen) + 1, pc.end(), is_digit))
            pc = pc.substr(0, hyphen);
        // At least one capital is required, so that "-2024" after the stem is not taken for a PC
        // name.
        const bool name_like = !pc.empty() && pc.size() <= max_pc_name && pc.front() != '-' && pc.back() != '-' &&
                               std::all_of(pc.begin(), pc.end(), [](char c) { return is_upper(c) || is_digit(c) || c == '-'; }) &&
                               std::any_of(pc.begin(), pc.end(), is_upper);
        return name_like ? std::optional(SyncClient::onedrive) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SyncClient> conflict_copy_client(std::string_view name, std::string_view file_name, bool onedrive_folder)
{
    const std::string_view::size_type dot = file_name.rfind('.');
    const bool has_ext = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = has_ext ? file_name.substr(0, dot) : file_name;
    const std::string_view ext = has_ext ? file_name.substr(dot) : std::string_view();
    // A longer name guarantees that stem and extension do not overlap in it and that the middle is
    // not empty: "data-PC1.xlsx" beside "data.xlsx" leaves "-PC1".
    if (name.size() <= file_name.size() || !name.starts_with(stem) || !name.ends_with(ext))
        return std::nullopt;
    return client_of_middle(name.substr(stem.size(), name.size() - stem.size() - ext.size()), onedrive_folder);
}

}  // namespace store
