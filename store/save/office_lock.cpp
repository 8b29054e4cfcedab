#include "save/office_lock.h"

#include <algorithm>

#include <unicode/ustring.h>

#include "save/file_replace.h"

namespace store {

namespace {

// Owner files are small; more than this is not one.
constexpr std::size_t max_lock_file_size = 4096;

// The start of the lock file at `path`; nullopt when there is none, or when what is there is no
// regular file (a pipe would keep the read waiting for a writer). Larger than an owner file ever
// is, it is there but cannot be read: empty. Only its content matters: read without asking its
// size first, a round trip less where every call is one.
std::optional<std::string> read_lock_file(FileSystem& fs, const std::string& path)
{
    std::string bytes;
    bool too_large = false;
    const FsResult read = fs.read(path, max_lock_file_size, bytes, too_large, {}, false);
    if (too_large)
        return std::string();
    if (!read)
        return std::nullopt;
    return bytes;
}

bool is_utf8(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// A name as shown to the user: valid UTF-8 without control characters, else nothing.
std::string shown_name(std::string name)
{
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0'))
        name.pop_back();
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return {};
    }
    return is_utf8(name) ? name : std::string();
}

// ",user,host,date,profile;" or "Full Name,user,host,date,profile;"
std::string libreoffice_holder(const std::string& content)
{
    const auto first = content.find(',');
    if (first == std::string::npos)
        return {};
    const auto second = content.find_first_of(",;", first + 1);
    return shown_name(content.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
}

// A length byte and the name in the system's code page; from byte 54 on, its length in UTF-16
// units (two bytes) and the name again in UTF-16LE, which is read when the first is no UTF-8.
std::string owner_file_holder(const std::string& content)
{
    if (content.empty())
        return {};
    const std::size_t length = static_cast<unsigned char>(content[0]);
    if (length > 0 && 1 + length <= content.size()) {
        std::string name = shown_name(content.substr(1, length));
        if (!name.empty())
            return name;
    }
    constexpr std::size_t wide_at = 54;
    if (content.size() < wide_at + 2)
        return {};
    const std::size_t units =
        static_cast<unsigned char>(content[wide_at]) | static_cast<std::size_t>(static_cast<unsigned char>(content[wide_at + 1])) << 8;
    if (units == 0 || wide_at + 2 + 2 * units > content.size())
        return {};
    std::u16string wide;
    for (std::size_t i = 0; i < units; ++i) {
        const std::size_t at = wide_at + 2 + 2 * i;
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(content[at]) |
                                             static_cast<unsigned char>(content[at + 1]) << 8));
    }
    std::string utf8(wide.size() * 3, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &written, wide.data(), static_cast<int32_t>(wide.size()),
                &status);
    if (U_FAILURE(status))
        return {};
    utf8.resize(static_cast<std::size_t>(written));
    return shown_name(utf8);
}

}  // namespace

std::optional<std::string> office_lock_file_name(FileSystem& fs, const std::string& directory,
                                                 const std::string& file_name)
{
    for (std::string name : {".~lock." + file_name + "#", "~$" + file_name}) {
        FileInfo info;
        if (fs.info(directory + "/" + name, info))
            return name;
    }
    return std::nullopt;
}

std::optional<std::string> office_lock_holder(FileSystem& fs, const std::string& directory, const std::string& file_name,
                                              const FolderListing* listing)
{
    const bool listed = listing && listing->directory == directory && fs.elapsed() - listing->sent <= listing_fresh_for;
    // Where the listing has no such name, there was none a moment ago: nothing to read.
    const auto may_be_there = [&](const std::string& name) {
        return !listed || std::find(listing->names.begin(), listing->names.end(), name) != listing->names.end();
    };
    if (const std::string name = ".~lock." + file_name + "#"; may_be_there(name)) {
        if (auto content = read_lock_file(fs, directory + "/" + name))
            return libreoffice_holder(*content);
    }
    if (const std::string name = "~$" + file_name; may_be_there(name)) {
        if (auto content = read_lock_file(fs, directory + "/" + name))
            return owner_file_holder(*content);
    }
    // Spreadsheet programs on Windows also keep others from writing a file they have open.
    if (fs.held_open_elsewhere(directory + "/" + file_name))
        return std::string();
    return std::nullopt;
}

}  // namespace store
