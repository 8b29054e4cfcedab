#include "zip_package.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "xlsx/error.h"
#include "zip_internal.h"

// Writing a package: a rewritten one, its changed parts deflated here, and a new one.
namespace xlsx {

namespace {

using zip_internal::as_zip;
using zip_internal::directory_ends;
using zip_internal::error_text;

// Fast compression: a rewritten part costs a little more space and much less time.
constexpr int sheet_compression_level = 1;

// Closes an archive opened on a kept in-memory source and returns the bytes it wrote there.
std::string close_into_bytes(zip_t* archive, zip_source_t* source, const std::string& label)
{
    if (zip_close(archive) != 0) {
        std::string detail = label + ": " + zip_strerror(archive);
        zip_discard(archive);
        zip_source_free(source);
        throw Error(ErrorKind::write_failed, detail);
    }
    std::string out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source, &st) != 0 || zip_source_open(source) != 0) {
        zip_source_free(source);
        throw Error(ErrorKind::write_failed, label);
    }
    out.resize(static_cast<std::size_t>(st.size));
    zip_int64_t n = zip_source_read(source, out.data(), out.size());
    zip_source_close(source);
    zip_source_free(source);
    if (n != static_cast<zip_int64_t>(out.size()))
        throw Error(ErrorKind::write_failed, label);
    return out;
}

// A part deflated here, handed to libzip as data already compressed, with its sizes and CRC, so
// libzip writes it as it is. libdeflate is several times faster than zlib at the same ratio.
struct DeflatedPart {
    std::unique_ptr<char[]> buffer;  // the data, at its start
    std::string_view data;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::size_t offset = 0;
    zip_error_t error;
};

zip_int64_t deflated_part_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* part = static_cast<DeflatedPart*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        part->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), part->data.size() - part->offset);
        std::memcpy(data, part->data.data() + part->offset, n);
        part->offset += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &part->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = part->size;
        st->comp_size = part->data.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = part->crc;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&part->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&part->error);
        delete part;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&part->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The pieces joined and deflated (raw deflate, as zip stores it).
std::unique_ptr<DeflatedPart> deflate_pieces(const std::vector<std::string_view>& pieces)
{
    auto part = std::make_unique<DeflatedPart>();
    zip_error_init(&part->error);
    std::string joined;
    std::size_t total = 0;
    for (std::string_view piece : pieces)
        total += piece.size();
    joined.reserve(total);
    for (std::string_view piece : pieces)
        joined.append(piece);
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(sheet_compression_level), &libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    // Left uninitialised: only the pages written to take memory.
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), joined.size());
    part->buffer.reset(new char[bound]);
    std::size_t n = libdeflate_deflate_compress(compressor.get(), joined.data(), joined.size(), part->buffer.get(), bound);
    part->data = std::string_view(part->buffer.get(), n);
    part->size = joined.size();
    part->crc = libdeflate_crc32(0, joined.data(), joined.size());
    return part;
}

// The package opens with every check it is opened with when read.
bool opens_consistently(const std::string& data)
{
    if (directory_ends(data) > 1)
        return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source)
            zip_source_free(source);
        return false;
    }
    zip_discard(archive);
    return true;
}

using ReplacedParts = std::map<std::string, std::vector<std::string_view>>;
using EntryIndexes = std::map<std::string, std::uint64_t>;

// The uncompressed size of the entries copied as they are.
std::uint64_t size_copied(zip_t* archive, const EntryIndexes& entries, const std::set<std::uint64_t>& left_out)
{
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        zip_stat_t st;
        if (!left_out.count(entry.second) && zip_stat_index(archive, entry.second, 0, &st) == 0)
            total += st.size;
    }
    return total;
}

// Each replaced part deflated, in the order of `replaced`; `copied` bytes come with them.
std::vector<std::unique_ptr<DeflatedPart>> deflate_replaced(const ReplacedParts& replaced, std::uint64_t copied,
                                                            const std::string& label)
{
    std::vector<std::unique_ptr<DeflatedPart>> deflated_parts;
    std::uint64_t total = copied;
    for (const auto& [part, pieces] : replaced) {
        deflated_parts.push_back(deflate_pieces(pieces));
        // What is written must load again.
        total += deflated_parts.back()->size;
        if (deflated_parts.back()->size > max_part_size || total > max_package_size)
            throw Error(ErrorKind::too_large, label + ": " + part);
    }
    return deflated_parts;
}

// An archive opened for writing on a copy of a package, its source kept to read the result.
struct WritableCopy {
    zip_t* archive = nullptr;
    zip_source_t* source = nullptr;

    [[noreturn]] void give_up(const std::string& label, const std::string& detail) const
    {
        zip_discard(archive);
        zip_source_free(source);
        throw Error(ErrorKind::write_failed, label + ": " + detail);
    }
};

WritableCopy open_writable_copy(const std::string& bytes, const std::string& label)
{
    zip_error_t error;
    zip_error_init(&error);
    // libzip releases the buffer of a source it has written to, so it gets a copy it owns.
    void* copy = std::malloc(std::max<std::size_t>(bytes.size(), 1));
    if (!copy)
        throw Error(ErrorKind::too_large, label);
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
    if (!source) {
        std::free(copy);
        throw Error(ErrorKind::write_failed, label + ": " + error_text(&error));
    }
    zip_t* archive = zip_open_from_source(source, 0, &error);
    if (!archive) {
        zip_source_free(source);
        throw Error(ErrorKind::write_failed, label + ": " + error_text(&error));
    }
    zip_source_keep(source);
    return {archive, source};
}

// Entry `index` given `part`'s data, deflated already.
void replace_entry(const WritableCopy& copy, std::uint64_t index, std::unique_ptr<DeflatedPart> part,
                   const std::string& label)
{
    zip_stat_t st;
    zip_stat_index(copy.archive, index, 0, &st);
    zip_source_t* data = zip_source_function(copy.archive, &deflated_part_source, part.get());
    if (!data)
        copy.give_up(label, zip_strerror(copy.archive));
    part.release();  // the source frees it
    if (zip_file_replace(copy.archive, index, data, 0) != 0) {
        zip_source_free(data);
        copy.give_up(label, zip_strerror(copy.archive));
    }
    // Written as deflated here: libzip copies the data without compressing it again.
    zip_set_file_compression(copy.archive, index, ZIP_CM_DEFAULT, 0);
    // The entry keeps its timestamp, so the same edit always gives the same bytes.
    if (st.valid & ZIP_STAT_MTIME)
        zip_file_set_mtime(copy.archive, index, st.mtime, 0);
}

// A part the package did not hold, dated like a new workbook's parts.
void add_entry(const WritableCopy& copy, const std::string& name, std::unique_ptr<DeflatedPart> part,
               const std::string& label)
{
    zip_source_t* data = zip_source_function(copy.archive, &deflated_part_source, part.get());
    if (!data)
        copy.give_up(label, zip_strerror(copy.archive));
    part.release();  // the source frees it
    const zip_int64_t index = zip_file_add(copy.archive, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        copy.give_up(label, zip_strerror(copy.archive));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(copy.archive, entry, ZIP_CM_DEFAULT, 0);
    // 1980-01-01 00:00, the earliest zip time: no clock leaks into the file.
    zip_file_set_dostime(copy.archive, entry, 0, (1 << 5) | 1, 0);
}

// The entries copied get their local headers written anew too, from the same record as their
// directory entries: libzip writes a time it cannot represent (a date of 0) differently in
// the two, and the package would not read again.
void rewrite_copied_headers(zip_t* archive, const EntryIndexes& entries, const std::set<std::uint64_t>& left_out)
{
    for (const auto& entry : entries) {
        zip_stat_t st;
        if (!left_out.count(entry.second) && zip_stat_index(archive, entry.second, 0, &st) == 0 &&
            (st.valid & ZIP_STAT_MTIME))
            zip_file_set_mtime(archive, entry.second, st.mtime, 0);
    }
}

}  // namespace

std::string Package::rewrite(const std::map<std::string, std::vector<std::string_view>>& replaced,
                             const std::set<std::string>& removed) const
{
    std::set<std::uint64_t> left_out;
    for (const auto& entry : replaced) {
        if (auto index = index_of(entry.first))
            left_out.insert(*index);
    }
    for (const auto& part : removed) {
        if (auto index = index_of(part))
            left_out.insert(*index);
    }
    // Deflated first, before the package is copied, so the two are not in memory at once.
    std::vector<std::unique_ptr<DeflatedPart>> deflated_parts =
        deflate_replaced(replaced, size_copied(as_zip(archive_), entries_, left_out), label_);
    const WritableCopy copy = open_writable_copy(*bytes_, label_);
    std::size_t next = 0;
    for (const auto& entry : replaced) {
        auto index = index_of(entry.first);
        if (index)
            replace_entry(copy, *index, std::move(deflated_parts[next++]), label_);
        else
            add_entry(copy, entry.first, std::move(deflated_parts[next++]), label_);
    }
    for (const auto& part : removed) {
        if (auto index = index_of(part))
            zip_delete(copy.archive, *index);
    }
    rewrite_copied_headers(copy.archive, entries_, left_out);
    std::string written = close_into_bytes(copy.archive, copy.source, label_);
    // A package that would be refused when read is not written: the file keeps what it held.
    if (!opens_consistently(written))
        throw Error(ErrorKind::write_failed, label_ + ": the package written would not read again");
    return written;
}

std::string Package::create(const std::vector<std::pair<std::string, std::string>>& parts)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!source)
        throw Error(ErrorKind::write_failed, error_text(&error));
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(source);
        throw Error(ErrorKind::write_failed, error_text(&error));
    }
    zip_source_keep(source);
    for (const auto& [name, content] : parts) {
        zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = data ? zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            std::string detail = zip_strerror(archive);
            if (data)
                zip_source_free(data);
            zip_discard(archive);
            zip_source_free(source);
            throw Error(ErrorKind::write_failed, detail);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, sheet_compression_level);
        // 1980-01-01 00:00, the earliest zip time: no clock leaks into the file.
        zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, (1 << 5) | 1, 0);
    }
    return close_into_bytes(archive, source, "new workbook");
}

}  // namespace xlsx
