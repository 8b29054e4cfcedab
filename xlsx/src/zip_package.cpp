/*
 * Opens a zip package held in memory and reads its parts through libzip. The Package constructor
 * sorts out other files by their first bytes, has libzip check the directory, then lets
 * index_entries() enforce the size limits and map normalised names to entry indexes. Lookups by
 * name go through that map. A PartStream opens one entry and offers two routes: read() piece by
 * piece through libzip, or read_whole() with libdeflate; Package::read() picks one. A stream uses
 * the package's archive and bytes, so it must not outlive the package.
 */
#include "zip_package.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "xlsx/error.h"
#include "zip_internal.h"

// Opening a package and reading its parts.
namespace xlsx {

namespace zip_internal {

std::string error_text(zip_error_t* error)
{
    // Copied first, because the text belongs to the error and zip_error_fini() may free it.
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

std::size_t directory_ends(std::string_view data)
{
    constexpr std::size_t record = 22, longest_comment = 0xFFFF;
    constexpr std::string_view signature("PK\x05\x06", 4);
    auto u16 = [&](std::size_t at) {
        // Little-endian; going through unsigned char keeps bytes of 0x80 and above from being
        // sign-extended.
        return static_cast<std::size_t>(static_cast<unsigned char>(data[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(data[at + 1])) << 8;
    };
    std::size_t count = 0;
    // In a file of 100,000 bytes the search starts at 34,443; one of 65,557 bytes or fewer is
    // searched from its start.
    const std::size_t from = data.size() > record + longest_comment ? data.size() - record - longest_comment : 0;
    // The bound keeps the fixed 22 bytes inside the data before u16() reads them. Moving on by one
    // byte also finds a record lying within another's comment.
    for (std::size_t at = data.find(signature, from); at != std::string_view::npos && at + record <= data.size();
         at = data.find(signature, at + 1)) {
        // Offset 20 holds the comment's length. In a file of 1,000 bytes, a record at 978 counts
        // with length 0 but not with 5, as 978 + 22 + 5 passes the end.
        if (u16(at + 4) == u16(at + 6) && u16(at + 8) == u16(at + 10) && at + record + u16(at + 20) <= data.size())
            ++count;
    }
    return count;
}

}  // namespace zip_internal

namespace {

using zip_internal::as_zip;
using zip_internal::directory_ends;
using zip_internal::error_text;

constexpr unsigned char ole2_signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string normalised(std::string_view part)
{
    // Only one leading slash goes and only ASCII letters change, whatever the locale:
    // "/xl/Workbook.XML" becomes "xl/workbook.xml". Names must pass through here both when stored
    // and when looked up.
    if (!part.empty() && part.front() == '/')
        part.remove_prefix(1);
    std::string name(part);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return name;
}

// A file that begins like a zip but has no readable directory was cut short or damaged.
[[noreturn]] void fail_open(zip_error_t* error, const std::string& label, bool starts_like_zip)
{
    // Read before error_text(), which finishes the error.
    int code = zip_error_code_zip(error);
    std::string detail = label + ": " + error_text(error);
    if (code == ZIP_ER_NOZIP && !starts_like_zip)
        throw Error(ErrorKind::not_a_zip, detail);
    if (code == ZIP_ER_MEMORY)
        throw Error(ErrorKind::too_large, detail);
    throw Error(ErrorKind::damaged_zip, detail);
}

}  // namespace

bool same_part_name(std::string_view a, std::string_view b)
{
    return normalised(a) == normalised(b);
}

Package::Package(std::string bytes, std::string label)
    : bytes_(std::make_unique<std::string>(std::move(bytes))), label_(std::move(label))
{
    const std::string& data = *bytes_;
    if (data.empty())
        throw Error(ErrorKind::empty_file, label_);
    // Office stores a password-protected workbook in an OLE2 container instead of a zip, so this
    // start is reported as encrypted.
    if (data.size() >= sizeof ole2_signature && std::memcmp(data.data(), ole2_signature, sizeof ole2_signature) == 0)
        throw Error(ErrorKind::encrypted, label_);
    if (data.size() < 4 || data.compare(0, 2, "PK") != 0)
        throw Error(ErrorKind::not_a_zip, label_);

    // A count of zero passes here and is left for libzip to refuse.
    if (directory_ends(data) > 1)
        throw Error(ErrorKind::damaged_zip, label_ + ": the package has two central directories");

    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer in our hands: libzip reads bytes_ in place, so it must stay
    // unchanged and outlive the archive.
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (!source)
        fail_open(&error, label_, data.compare(0, 4, "PK\x03\x04") == 0);
    // Checked for consistency: a directory must agree with the local headers it points to, and
    // end where its end record begins, so that no other reader finds other parts in the file.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        // The archive takes over the source only when opening succeeds; after a failure it is
        // still ours to free.
        zip_source_free(source);
        fail_open(&error, label_, data.compare(0, 4, "PK\x03\x04") == 0);
    }
    archive_ = archive;
    try {
        index_entries();
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        zip_discard(archive);
        archive_ = nullptr;
        throw;
    }
}

void Package::index_entries()
{
    zip_t* archive = as_zip(archive_);
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > max_entries)
        throw Error(ErrorKind::too_large, label_ + ": " + std::to_string(count) + " entries");
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw Error(ErrorKind::damaged_zip, label_ + ": " + zip_strerror(archive));
        std::string name = st.name ? st.name : "";
        // Directory entries are not parts: they stay out of the map and the size total, though
        // they did count towards max_entries.
        if (name.empty() || name.back() == '/')
            continue;
        if (st.size > max_part_size)
            throw Error(ErrorKind::too_large, label_ + ": " + name);
        // Dividing avoids the overflow a multiplication could bring. A part of 10,320 bytes needs
        // at least 10 compressed bytes; below 1,032 the quotient is 0 and the check passes.
        if (st.comp_size < st.size / max_compression_ratio)
            throw Error(ErrorKind::too_large, label_ + ": " + name + " compresses more than " +
                                                  std::to_string(max_compression_ratio) + ":1");
        // Cannot overflow: each size was held to max_part_size above, and the loop ends once the
        // sum passes max_package_size.
        total += st.size;
        if (total > max_package_size)
            throw Error(ErrorKind::too_large, label_);
        // The key is the normalised name, so "xl/A.xml" and "/xl/a.xml" clash. Refusing the second
        // leaves each name with one entry.
        if (!entries_.emplace(normalised(name), static_cast<std::uint64_t>(i)).second)
            throw Error(ErrorKind::damaged_zip, label_ + ": duplicate part " + name);
    }
}

Package::~Package()
{
    // Runs before the members are destroyed, so bytes_ still exists while libzip lets go of it.
    // Discarding closes the archive without writing.
    if (archive_)
        zip_discard(as_zip(archive_));
}

std::optional<std::uint64_t> Package::index_of(std::string_view part) const
{
    auto it = entries_.find(normalised(part));
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

bool Package::has(std::string_view part) const
{
    return index_of(part).has_value();
}

PartStream::PartStream(const Package& package, std::string_view part)
    : package_(&package), where_(package.label_ + ": " + std::string(part))
{
    auto index = package.index_of(part);
    if (!index)
        throw Error(ErrorKind::missing_part, where_);
    index_ = *index;
    zip_t* archive = as_zip(package.archive_);
    zip_stat_t st;
    if (zip_stat_index(archive, *index, 0, &st) != 0)
        throw Error(ErrorKind::damaged_zip, where_ + ": " + zip_strerror(archive));
    size_ = st.size;
    // The quick route relies on these four fields. If one is unknown, or the entry is encrypted or
    // not deflated, deflated_ is false and Package::read() goes piece by piece.
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    // A compressed size beyond the package's own is a lie that read_whole() must not allocate.
    deflated_ = (st.valid & needed) == needed && st.comp_method == ZIP_CM_DEFLATE &&
                (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE) &&
                st.comp_size <= package.bytes_->size();
    compressed_size_ = st.comp_size;
    crc_ = st.crc;
    file_ = zip_fopen_index(archive, *index, 0);
    if (!file_)
        throw Error(ErrorKind::damaged_zip, where_ + ": " + zip_strerror(archive));
}

PartStream::~PartStream()
{
    if (file_)
        zip_fclose(static_cast<zip_file_t*>(file_));
}

std::size_t PartStream::read(char* into, std::size_t size)
{
    auto* file = static_cast<zip_file_t*>(file_);
    // One byte more than recorded is asked for at the end, to notice data that runs on.
    std::uint64_t room = std::min<std::uint64_t>(size, size_ - delivered_ + 1);
    // With 10 bytes recorded and all 10 delivered, one more is still requested: getting 0 is the
    // normal end, getting 1 means the part is too long.
    zip_int64_t n = zip_fread(file, into, room);
    if (n < 0)
        throw Error(ErrorKind::damaged_zip, where_ + ": " + zip_file_strerror(file));
    delivered_ += static_cast<std::uint64_t>(n);
    if (delivered_ > size_)
        throw Error(ErrorKind::damaged_zip, where_ + " is longer than recorded");
    // A request for zero bytes before the end would also land here, so callers must ask for at
    // least one.
    if (n == 0 && delivered_ < size_)
        throw Error(ErrorKind::damaged_zip, where_ + " is shorter than recorded");
    return static_cast<std::size_t>(n);
}

bool PartStream::can_read_whole() const
{
    return deflated_;
}

void PartStream::read_whole(char* into)
{
    zip_t* archive = as_zip(package_->archive_);
    // A second handle, independent of file_, gives the raw deflate data from its start. Callers
    // must check can_read_whole() first, since the data goes to a deflate decoder.
    zip_file_t* raw = zip_fopen_index(archive, index_, ZIP_FL_COMPRESSED);
    if (!raw)
        throw Error(ErrorKind::damaged_zip, where_ + ": " + zip_strerror(archive));
    std::string compressed(static_cast<std::size_t>(compressed_size_), '\0');
    zip_int64_t n = zip_fread(raw, compressed.data(), compressed.size());
    // Taken before zip_fclose(), which frees the handle that owns the text.
    std::string detail = n < 0 ? zip_file_strerror(raw) : "";
    zip_fclose(raw);
    if (n != static_cast<zip_int64_t>(compressed.size()))
        throw Error(ErrorKind::damaged_zip, where_ + ": " + (detail.empty() ? "Read error" : detail));
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor)
        throw std::bad_alloc();
    std::size_t out = 0;
    auto result = libdeflate_deflate_decompress(decompressor.get(), compressed.data(), compressed.size(), into,
                                                static_cast<std::size_t>(size_), &out);
    // The output room is exactly size_ bytes, so running out of it means the part inflates to more
    // than recorded.
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
        throw Error(ErrorKind::damaged_zip, where_ + " is longer than recorded");
    if (result != LIBDEFLATE_SUCCESS)
        throw Error(ErrorKind::damaged_zip, where_ + ": Compression error");
    // Because libdeflate is given `out`, it reports a smaller result as success, and the shortfall
    // has to be caught here.
    if (out != size_)
        throw Error(ErrorKind::damaged_zip, where_ + " is shorter than recorded");
    // Reading raw data bypasses libzip's own CRC check, so it is made here.
    if (libdeflate_crc32(0, into, out) != crc_)
        throw Error(ErrorKind::damaged_zip, where_ + ": CRC error");
    delivered_ = size_;
}

std::string Package::read(std::string_view part) const
{
    PartStream stream(*this, part);
    std::string content(static_cast<std::size_t>(stream.size()), '\0');
    if (stream.can_read_whole()) {
        stream.read_whole(content.data());
        return content;
    }
    std::size_t filled = 0;
    // Ends because read() throws rather than return 0 while bytes are still due.
    while (filled < content.size())
        filled += stream.read(content.data() + filled, content.size() - filled);
    char spare;
    // Asks for a byte past the recorded size, which exposes data that runs on and takes libzip to
    // the end of the data, where it compares the CRC. For an empty part this is the only read.
    stream.read(&spare, 1);
    return content;
}

}  // namespace xlsx
