#include "xlsx/zip_package.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "xlsx/error.h"

namespace xlsx {

namespace {

// Fast compression: a rewritten part costs a little more space and much less time.
constexpr int sheet_compression_level = 1;
constexpr unsigned char ole2_signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

zip_t* as_zip(void* archive) { return static_cast<zip_t*>(archive); }

std::string normalised(std::string_view part)
{
    if (!part.empty() && part.front() == '/')
        part.remove_prefix(1);
    std::string name(part);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return name;
}

}  // namespace

bool same_part_name(std::string_view a, std::string_view b)
{
    return normalised(a) == normalised(b);
}

namespace {

std::string error_text(zip_error_t* error)
{
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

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

// A file that begins like a zip but has no readable directory was cut short or damaged.
[[noreturn]] void fail_open(zip_error_t* error, const std::string& label, bool starts_like_zip)
{
    int code = zip_error_code_zip(error);
    std::string detail = label + ": " + error_text(error);
    if (code == ZIP_ER_NOZIP && !starts_like_zip)
        throw Error(ErrorKind::not_a_zip, detail);
    if (code == ZIP_ER_MEMORY)
        throw Error(ErrorKind::too_large, detail);
    throw Error(ErrorKind::damaged_zip, detail);
}

// How many end-of-central-directory records lie where readers look for the package's: in its
// last 22 bytes and the comment of up to 65,535 after them. Counted are those that could each be
// the one (their two disk numbers agree, so do their two entry counts, and their comment ends
// within the file). Readers differ in which of two they take: such a package has no one reading.
std::size_t directory_ends(std::string_view data)
{
    constexpr std::size_t record = 22, longest_comment = 0xFFFF;
    constexpr std::string_view signature("PK\x05\x06", 4);
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(data[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(data[at + 1])) << 8;
    };
    std::size_t count = 0;
    const std::size_t from = data.size() > record + longest_comment ? data.size() - record - longest_comment : 0;
    for (std::size_t at = data.find(signature, from); at != std::string_view::npos && at + record <= data.size();
         at = data.find(signature, at + 1)) {
        if (u16(at + 4) == u16(at + 6) && u16(at + 8) == u16(at + 10) && at + record + u16(at + 20) <= data.size())
            ++count;
    }
    return count;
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

}  // namespace

Package::Package(std::string bytes, std::string label)
    : bytes_(std::make_unique<std::string>(std::move(bytes))), label_(std::move(label))
{
    const std::string& data = *bytes_;
    if (data.empty())
        throw Error(ErrorKind::empty_file, label_);
    if (data.size() >= sizeof ole2_signature && std::memcmp(data.data(), ole2_signature, sizeof ole2_signature) == 0)
        throw Error(ErrorKind::encrypted, label_);
    if (data.size() < 4 || data.compare(0, 2, "PK") != 0)
        throw Error(ErrorKind::not_a_zip, label_);

    if (directory_ends(data) > 1)
        throw Error(ErrorKind::damaged_zip, label_ + ": the package has two central directories");

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (!source)
        fail_open(&error, label_, data.compare(0, 4, "PK\x03\x04") == 0);
    // Checked for consistency: a directory must agree with the local headers it points to, and
    // end where its end record begins, so that no other reader finds other parts in the file.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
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
        if (name.empty() || name.back() == '/')
            continue;
        if (st.size > max_part_size)
            throw Error(ErrorKind::too_large, label_ + ": " + name);
        if (st.comp_size < st.size / max_compression_ratio)
            throw Error(ErrorKind::too_large, label_ + ": " + name + " compresses more than " +
                                                  std::to_string(max_compression_ratio) + ":1");
        total += st.size;
        if (total > max_package_size)
            throw Error(ErrorKind::too_large, label_);
        if (!entries_.emplace(normalised(name), static_cast<std::uint64_t>(i)).second)
            throw Error(ErrorKind::damaged_zip, label_ + ": duplicate part " + name);
    }
}

Package::~Package()
{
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
    zip_int64_t n = zip_fread(file, into, room);
    if (n < 0)
        throw Error(ErrorKind::damaged_zip, where_ + ": " + zip_file_strerror(file));
    delivered_ += static_cast<std::uint64_t>(n);
    if (delivered_ > size_)
        throw Error(ErrorKind::damaged_zip, where_ + " is longer than recorded");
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
    zip_file_t* raw = zip_fopen_index(archive, index_, ZIP_FL_COMPRESSED);
    if (!raw)
        throw Error(ErrorKind::damaged_zip, where_ + ": " + zip_strerror(archive));
    std::string compressed(static_cast<std::size_t>(compressed_size_), '\0');
    zip_int64_t n = zip_fread(raw, compressed.data(), compressed.size());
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
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
        throw Error(ErrorKind::damaged_zip, where_ + " is longer than recorded");
    if (result != LIBDEFLATE_SUCCESS)
        throw Error(ErrorKind::damaged_zip, where_ + ": Compression error");
    if (out != size_)
        throw Error(ErrorKind::damaged_zip, where_ + " is shorter than recorded");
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
    while (filled < content.size())
        filled += stream.read(content.data() + filled, content.size() - filled);
    char spare;
    stream.read(&spare, 1);
    return content;
}

std::string Package::rewrite(const std::map<std::string, std::vector<std::string_view>>& replaced,
                             const std::set<std::string>& removed) const
{
    // Deflated first, before the package is copied, so the two are not in memory at once.
    std::vector<std::unique_ptr<DeflatedPart>> deflated_parts;
    std::set<std::uint64_t> left_out;
    for (const auto& entry : replaced) {
        if (auto index = index_of(entry.first))
            left_out.insert(*index);
    }
    for (const auto& part : removed) {
        if (auto index = index_of(part))
            left_out.insert(*index);
    }
    std::uint64_t total = 0;
    for (const auto& entry : entries_) {
        zip_stat_t st;
        if (!left_out.count(entry.second) && zip_stat_index(as_zip(archive_), entry.second, 0, &st) == 0)
            total += st.size;
    }
    for (const auto& [part, pieces] : replaced) {
        deflated_parts.push_back(deflate_pieces(pieces));
        // What is written must load again.
        total += deflated_parts.back()->size;
        if (deflated_parts.back()->size > max_part_size || total > max_package_size)
            throw Error(ErrorKind::too_large, label_ + ": " + part);
    }
    zip_error_t error;
    zip_error_init(&error);
    // libzip releases the buffer of a source it has written to, so it gets a copy it owns.
    void* copy = std::malloc(std::max<std::size_t>(bytes_->size(), 1));
    if (!copy)
        throw Error(ErrorKind::too_large, label_);
    std::memcpy(copy, bytes_->data(), bytes_->size());
    zip_source_t* source = zip_source_buffer_create(copy, bytes_->size(), 1, &error);
    if (!source) {
        std::free(copy);
        throw Error(ErrorKind::write_failed, label_ + ": " + error_text(&error));
    }
    zip_t* archive = zip_open_from_source(source, 0, &error);
    if (!archive) {
        zip_source_free(source);
        throw Error(ErrorKind::write_failed, label_ + ": " + error_text(&error));
    }
    zip_source_keep(source);
    auto give_up = [&](const std::string& detail) {
        zip_discard(archive);
        zip_source_free(source);
        throw Error(ErrorKind::write_failed, label_ + ": " + detail);
    };

    std::size_t next = 0;
    for (const auto& entry : replaced) {
        const std::string& part = entry.first;
        auto index = index_of(part);
        if (!index)
            give_up("no part " + part);
        zip_stat_t st;
        zip_stat_index(archive, *index, 0, &st);
        std::unique_ptr<DeflatedPart> deflated = std::move(deflated_parts[next++]);
        zip_source_t* data = zip_source_function(archive, &deflated_part_source, deflated.get());
        if (!data)
            give_up(zip_strerror(archive));
        deflated.release();  // the source frees it
        if (zip_file_replace(archive, *index, data, 0) != 0) {
            zip_source_free(data);
            give_up(zip_strerror(archive));
        }
        // Written as deflated here: libzip copies the data without compressing it again.
        zip_set_file_compression(archive, *index, ZIP_CM_DEFAULT, 0);
        // The entry keeps its timestamp, so the same edit always gives the same bytes.
        if (st.valid & ZIP_STAT_MTIME)
            zip_file_set_mtime(archive, *index, st.mtime, 0);
    }
    for (const auto& part : removed) {
        if (auto index = index_of(part))
            zip_delete(archive, *index);
    }
    // The entries copied get their local headers written anew too, from the same record as their
    // directory entries: libzip writes a time it cannot represent (a date of 0) differently in
    // the two, and the package would not read again.
    for (const auto& entry : entries_) {
        zip_stat_t st;
        if (!left_out.count(entry.second) && zip_stat_index(archive, entry.second, 0, &st) == 0 &&
            (st.valid & ZIP_STAT_MTIME))
            zip_file_set_mtime(archive, entry.second, st.mtime, 0);
    }
    std::string written = close_into_bytes(archive, source, label_);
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
