/*
 * Builds small workbooks as XML text, alters finished archives and unpacks them again, so that
 * tests can feed a reader both sound and broken input. The workbook builders funnel into
 * workbook_with_sheets, which hands a list of part names and contents to xlsx::Package::create.
 * The altering functions go through open_for_change, make their edits with libzip and end in
 * closed_bytes, which must run last since it closes the archive and releases the source.
 * hostile_files draws on both, adds direct byte edits and pairs each input with the error it
 * should raise.
 */
#include "support/zip_util.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/temp_dir.h"
#include "xlsx/error.h"
#include "zip_package.h"

namespace test_support {

// Reads every entry twice, once inflated and once as the raw compressed bytes, so a test can check
// either form. Throws runtime_error when the archive cannot be opened or an entry gives fewer
// bytes than its recorded size.
std::map<std::string, ZipEntry> read_zip(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The third argument 0 leaves the buffer with the caller: libzip reads straight from `bytes`,
    // which must stay unchanged until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive)
        throw std::runtime_error("not a zip");
    std::map<std::string, ZipEntry> entries;
    auto read_entry = [&](zip_uint64_t index, zip_flags_t flags, zip_uint64_t size) {
        std::string data(size, '\0');
        zip_file_t* file = zip_fopen_index(archive, index, flags);
        if (!file)
            throw std::runtime_error("cannot open entry");
        zip_int64_t n = zip_fread(file, data.data(), size);
        zip_fclose(file);
        if (n != static_cast<zip_int64_t>(size))
            throw std::runtime_error("short entry");
        return data;
    };
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry entry;
        entry.content = read_entry(static_cast<zip_uint64_t>(i), 0, st.size);
        entry.compressed = read_entry(static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED, st.comp_size);
        // With repeated names the entry of the higher index replaces the earlier one, so the map
        // can be smaller than the archive.
        entries[st.name] = std::move(entry);
    }
    zip_discard(archive);
    return entries;
}

std::string workbook_with_sheet(const std::string& sheet_xml,
                                const std::vector<std::pair<std::string, std::string>>& extra_parts,
                                const std::string& workbook_pr)
{
    return workbook_with_sheets({{"Sheet1", sheet_xml}}, 0, extra_parts, workbook_pr);
}

// Fills three texts side by side: content types, workbook relationships and the sheet list. Names
// and XML are pasted in unescaped, so callers must pass text that already suits XML. `active`
// counts from zero.
std::string workbook_with_sheets(const std::vector<std::pair<std::string, std::string>>& sheets, std::size_t active,
                                 const std::vector<std::pair<std::string, std::string>>& extra_parts,
                                 const std::string& workbook_pr)
{
    std::string types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
    std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::string sheet_list;
    std::vector<std::pair<std::string, std::string>> parts;
    // Sheets and extra parts share this counter, so relationship ids stay unique: two sheets take
    // rId1 and rId2 and the first extra part rId3.
    int id = 1;
    for (const auto& [name, xml] : sheets) {
        const std::string file = "sheet" + std::to_string(id) + ".xml";
        types += "<Override PartName=\"/xl/worksheets/" + file +
                 "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(id) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/" +
                file + "\"/>";
        sheet_list += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(id) + "\" r:id=\"rId" + std::to_string(id) + "\"/>";
        parts.push_back({"xl/worksheets/" + file, xml});
        ++id;
    }
    for (const auto& [name, content] : extra_parts) {
        // The kind is the file name up to its first dot: "xl/sharedStrings.xml" gives
        // sharedStrings, which goes into both the content type and the relationship type.
        std::string file = name.substr(name.rfind('/') + 1);
        std::string kind = file.substr(0, file.find('.'));
        types += "<Override PartName=\"/" + name + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml." + kind + "+xml\"/>";
        // Targets are relative to the xl folder, so substr(3) cuts "xl/" off; extra part names
        // must begin with it.
        rels += "<Relationship Id=\"rId" + std::to_string(id++) +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + kind +
                "\" Target=\"" + name.substr(3) + "\"/>";
    }
    types += "</Types>";
    rels += "</Relationships>";
    // Without a view the first sheet is the active one, so zero needs no element.
    const std::string view =
        active == 0 ? std::string() : "<bookViews><workbookView activeTab=\"" + std::to_string(active) + "\"/></bookViews>";
    std::vector<std::pair<std::string, std::string>> package = {
        {"[Content_Types].xml", types},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
             workbook_pr + view + "<sheets>" + sheet_list + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", rels},
    };
    package.insert(package.end(), parts.begin(), parts.end());
    package.insert(package.end(), extra_parts.begin(), extra_parts.end());
    return xlsx::Package::create(package);
}

std::string sheet(const std::string& sheet_data, const std::string& before_sheet_data)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           before_sheet_data + "<sheetData>" + sheet_data + "</sheetData></worksheet>";
}

namespace {

// The bytes libzip wrote into `source` on closing `archive`.
std::string closed_bytes(zip_t* archive, zip_source_t* source)
{
    // A successful zip_close frees the archive; after a failed one it still exists, so its message
    // can be read.
    if (zip_close(archive) != 0)
        throw std::runtime_error(zip_strerror(archive));
    zip_stat_t st;
    zip_stat_init(&st);
    std::string out;
    if (zip_source_stat(source, &st) != 0 || zip_source_open(source) != 0)
        throw std::runtime_error("cannot read the written zip");
    out.resize(st.size);
    const zip_int64_t n = zip_source_read(source, out.data(), out.size());
    zip_source_close(source);
    zip_source_free(source);
    if (n != static_cast<zip_int64_t>(out.size()))
        throw std::runtime_error("short zip");
    return out;
}

// `bytes` opened for changes; the source keeps what zip_close writes.
std::pair<zip_t*, zip_source_t*> open_for_change(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 1 passed below makes libzip release the buffer with free(), so it must come from malloc
    // and not from new.
    void* copy = std::malloc(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
    zip_t* archive = source ? zip_open_from_source(source, 0, &error) : nullptr;
    if (!archive)
        throw std::runtime_error("not a zip");
    // The archive owns the source and drops it in zip_close. This extra reference keeps it alive
    // so that closed_bytes can read the result and then free it.
    zip_source_keep(source);
    return {archive, source};
}

// Data already deflated, handed to libzip with its sizes and CRC so that it is written as it is.
struct Deflated {
    std::string data;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::size_t offset = 0;
};

// libzip calls this with one command at a time; `state` is the Deflated allocated with new, and
// `data` is a read buffer or a zip_stat_t depending on the command.
zip_int64_t deflated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* part = static_cast<Deflated*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: part->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t n = std::min<std::size_t>(length, part->data.size() - part->offset);
        std::memcpy(data, part->data.data() + part->offset, n);
        part->offset += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Only fields flagged here are believed. Naming deflate as the method tells libzip that
        // the data is already compressed.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = part->size;
        st->comp_size = part->data.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = part->crc;
        return sizeof(*st);
    }
    case ZIP_SOURCE_FREE: delete part; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

// `size` bytes of one letter (a whole number of MiB), truly deflated: one MiB deflated once and
// flushed to a byte boundary, repeated, then an empty last block.
Deflated deflated_letters(std::uint64_t size)
{
    // The size handed in must be a multiple of this, since whole chunks are appended while the
    // size is recorded as given.
    constexpr std::size_t chunk = 1 << 20;
    std::string plain(chunk, 'a');
    z_stream z{};
    // A window of -15 bits asks for raw deflate without the zlib header and trailer, the form zip
    // entries hold.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string block(chunk, '\0');
    z.next_in = reinterpret_cast<Bytef*>(plain.data());
    z.avail_in = chunk;
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = chunk;
    // A full flush also makes the compressor forget earlier data, so the block refers to nothing
    // before itself and can be repeated at will. It is not marked as the last one, so inflating
    // carries on into the next copy.
    deflate(&z, Z_FULL_FLUSH);
    block.resize(chunk - z.avail_out);
    deflateEnd(&z);
    const uLong chunk_crc = crc32(0, reinterpret_cast<const Bytef*>(plain.data()), chunk);
    Deflated out;
    uLong crc = crc32(0, nullptr, 0);
    // For 1 GiB this runs 1024 times and appends about a kilobyte each time, so the letters are
    // never held in full.
    for (std::uint64_t at = 0; at < size; at += chunk) {
        out.data += block;
        // Derives the checksum of the joined text from the two checksums and the length of the
        // second, without reading the letters again.
        crc = crc32_combine(crc, chunk_crc, chunk);
    }
    out.data += std::string("\x03\x00", 2);
    out.size = size;
    out.crc = static_cast<std::uint32_t>(crc);
    return out;
}

}  // namespace

std::string stored_copy(const std::string& bytes)
{
    auto [archive, source] = open_for_change(bytes);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    return closed_bytes(archive, source);
}

std::string with_part_compressed(const std::string& bytes, const std::string& part, int method)
{
    auto [archive, source] = open_for_change(bytes);
    const zip_int64_t index = zip_name_locate(archive, part.c_str(), 0);
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 9) != 0)
        throw std::runtime_error("cannot compress " + part);
    return closed_bytes(archive, source);
}

// Swaps the data of a one-sheet workbook for `size` letters. Size and CRC agree with the stream,
// so a reader has to stop on the size itself.
std::string workbook_with_bomb(std::uint64_t size)
{
    auto [archive, source] = open_for_change(workbook_with_sheet(sheet("")));
    const zip_int64_t index = zip_name_locate(archive, "xl/worksheets/sheet1.xml", 0);
    zip_source_t* data = zip_source_function(archive, &deflated_source, new Deflated(deflated_letters(size)));
    if (index < 0 || !data || zip_file_replace(archive, static_cast<zip_uint64_t>(index), data, 0) != 0)
        throw std::runtime_error("cannot make the bomb");
    // The default method is deflate, the same as the source reports, so the stream is copied
    // rather than compressed anew.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFAULT, 0);
    return closed_bytes(archive, source);
}

std::vector<HostileFile> hostile_files()
{
    using xlsx::ErrorKind;
    const std::string good = read_file(fixture("lxw_simple01.xlsx"));
    // Local headers come before the central directory, so find stops at the local header's copy of
    // the name; 24 is the name's length and 40 reaches into the data behind it.
    std::string bad_crc = good;
    // A byte flipped inside the stored data of the sheet part.
    bad_crc[bad_crc.find("xl/worksheets/sheet1.xml") + 24 + 40] ^= 0x55;

    // A sheet of several pieces is read at once by another inflater, which checks the CRC itself.
    std::string long_rows;
    // The products modulo 100003 differ for every row, for example 7919 for row 1 and 2944 for row
    // 13, which keeps the compressed sheet long.
    for (int r = 1; r <= 5000; ++r)
        long_rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                     std::to_string(r * 7919 % 100003) + "</v></c></row>";
    std::string long_bad_crc = workbook_with_sheet(sheet(long_rows));
    {
        // A byte flipped near the end of the stored data, past what the first piece needs.
        const std::size_t header = long_bad_crc.find("xl/worksheets/sheet1.xml") - 30;
        // Zip numbers are little-endian; the casts to unsigned char keep bytes of 0x80 and above
        // from being sign-extended.
        auto u16 = [&](std::size_t at) {
            return static_cast<std::size_t>(static_cast<unsigned char>(long_bad_crc[at])) |
                   static_cast<std::size_t>(static_cast<unsigned char>(long_bad_crc[at + 1])) << 8;
        };
        // In a local header the compressed size sits at offset 18, and the lengths of the name and
        // the extra field at 26 and 28. The data starts after the 30 fixed bytes plus both
        // lengths.
        const std::size_t compressed_size = u16(header + 18) | u16(header + 20) << 16;
        const std::size_t data = header + 30 + u16(header + 26) + u16(header + 28);
        long_bad_crc[data + compressed_size - 100] ^= 0x55;
    }

    const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>";
    std::string rels_with_doctype = doctype +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

    // Two readings of one file: the first end record's comment holds a whole second workbook,
    // which a reader that takes the last end record finds (with offsets counted from its start).
    const std::string record_999 = workbook_with_sheet(sheet("<row r=\"2\"><c r=\"B2\"><v>999</v></c></row>"));
    const std::string records_100_200 = workbook_with_sheet(
        sheet("<row r=\"2\"><c r=\"B2\"><v>100</v></c></row><row r=\"3\"><c r=\"B3\"><v>200</v></c></row>"));
    // An archive without a comment ends with the two-byte comment length. Storing the second
    // workbook's size there, low byte first, makes all of it a comment of the first: 1234 bytes
    // would be written as D2 04. The size must fit in 16 bits.
    std::string two_directories = record_999;
    two_directories[two_directories.size() - 2] = static_cast<char>(records_100_200.size() & 0xFF);
    two_directories[two_directories.size() - 1] = static_cast<char>(records_100_200.size() >> 8);
    two_directories += records_100_200;

    // The local header names another part than the directory does.
    std::string renamed_locally = good;
    // Offset 19 is the digit, so the local header says sheet2.xml while the directory still says
    // sheet1.xml.
    renamed_locally[renamed_locally.find("xl/worksheets/sheet1.xml") + 19] = '2';

    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 10001; ++i)
        many.emplace_back("xl/media/f" + std::to_string(i) + ".bin", "x");

    std::vector<std::pair<std::string, std::string>> duplicated = {
        {"xl/sharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"},
        {"xl/SharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"}};

    // Each case is a label, the bytes and the expected ErrorKind as an int. Some sit just past a
    // limit: row 1048577 follows the last row 1048576, and XFE follows the last column XFD. The
    // shared string index points into a workbook that has no shared strings at all.
    std::vector<HostileFile> files = {
        {"an empty file", "", static_cast<int>(ErrorKind::empty_file)},
        {"a text file", "日付,ID\n2026-12-24,101\n", static_cast<int>(ErrorKind::not_a_zip)},
        {"an encrypted workbook", read_file(fixture("negative/cal_pass_protected.xlsx")), static_cast<int>(ErrorKind::encrypted)},
        {"a truncated zip", good.substr(0, good.size() / 2), static_cast<int>(ErrorKind::damaged_zip)},
        {"a CRC mismatch", bad_crc, static_cast<int>(ErrorKind::damaged_zip)},
        {"damaged data in a long sheet", long_bad_crc, static_cast<int>(ErrorKind::damaged_zip)},
        {"malformed XML", workbook_with_sheet(sheet("<row><c><v>1</v></row>")), static_cast<int>(ErrorKind::malformed_xml)},
        {"a DOCTYPE in the sheet", workbook_with_sheet(doctype + sheet("<row><c><v>&b;</v></c></row>")),
         static_cast<int>(ErrorKind::forbidden_dtd)},
        {"a DOCTYPE in the package relationships",
         xlsx::Package::create({{"_rels/.rels", rels_with_doctype}, {"xl/workbook.xml", "<workbook/>"}}),
         static_cast<int>(ErrorKind::forbidden_dtd)},
        {"a zip bomb of 1 GiB", workbook_with_bomb(1ull << 30), static_cast<int>(ErrorKind::too_large)},
        {"two central directories", two_directories, static_cast<int>(ErrorKind::damaged_zip)},
        {"a local header that disagrees with the directory", renamed_locally, static_cast<int>(ErrorKind::damaged_zip)},
        {"too many entries", xlsx::Package::create(many), static_cast<int>(ErrorKind::too_large)},
        {"duplicate part names", workbook_with_sheet(sheet(""), duplicated), static_cast<int>(ErrorKind::damaged_zip)},
        {"a shared string out of range", workbook_with_sheet(sheet("<row><c t=\"s\"><v>4000000000</v></c></row>")),
         static_cast<int>(ErrorKind::bad_cell)},
        {"a cell beyond column XFD", workbook_with_sheet(sheet("<row><c r=\"XFE1\"><v>1</v></c></row>")),
         static_cast<int>(ErrorKind::bad_cell)},
        {"a row beyond the sheet", workbook_with_sheet(sheet("<row r=\"1048577\"/>")), static_cast<int>(ErrorKind::bad_cell)},
        {"an active chartsheet", read_file(fixture("lxw_chartsheet01.xlsx")), static_cast<int>(ErrorKind::not_a_worksheet)},
    };
    // 8 MiB of one letter: bzip2 makes a few hundred bytes of it, far beyond what deflate can. (The
    // libzip of the Windows build has no bzip2 to make it with.)
    if (zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
        // Deflate shrinks data by at most about 1032 to 1, so 8 MiB would need some 8 KiB; the far
        // smaller bzip2 part exceeds that ratio.
        std::string long_text = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + std::string(8 << 20, 'a') + "</t></is></c></row>";
        files.push_back({"a part compressed better than deflate can",
                         with_part_compressed(workbook_with_sheet(sheet(long_text)), "xl/worksheets/sheet1.xml", ZIP_CM_BZIP2),
                         static_cast<int>(ErrorKind::too_large)});
    }
    return files;
}

// Inline strings keep the text in the cell itself, so no shared strings part is needed. `text`
// goes in unescaped.
std::string text_cell(const std::string& ref, const std::string& text)
{
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string workbook_of_rows(const std::vector<std::vector<std::string>>& rows)
{
    std::string data;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string number = std::to_string(r + 1);
        data += "<row r=\"" + number + "\">";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& value = rows[r][c];
            // One letter per column, so a row may hold at most 26 cells; the third value of the
            // second row becomes C2.
            const std::string ref = std::string(1, static_cast<char>('A' + c)) + number;
            const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            // Only the second column gets numeric cells: "101" is a number in B but stays text in
            // A.
            data += c == 1 && digits ? "<c r=\"" + ref + "\"><v>" + value + "</v></c>" : text_cell(ref, value);
        }
        data += "</row>";
    }
    return workbook_with_sheet(sheet(data));
}

}  // namespace test_support
