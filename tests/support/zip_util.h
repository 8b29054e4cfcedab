#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ZipEntry {
    std::string content;     // uncompressed
    std::string compressed;  // as stored in the archive
};

// Every entry of a zip archive by name.
std::map<std::string, ZipEntry> read_zip(const std::string& bytes);

// A workbook whose active sheet is `sheet_xml`; extra parts (e.g. "xl/sharedStrings.xml",
// "xl/styles.xml") are added with their relationships and content types.
std::string workbook_with_sheet(const std::string& sheet_xml,
                                const std::vector<std::pair<std::string, std::string>>& extra_parts = {},
                                const std::string& workbook_pr = "");

// A workbook of worksheets (name on the tab, sheet XML) in this order, sheet `active` shown on
// opening; extra parts as above.
std::string workbook_with_sheets(const std::vector<std::pair<std::string, std::string>>& sheets, std::size_t active,
                                 const std::vector<std::pair<std::string, std::string>>& extra_parts = {},
                                 const std::string& workbook_pr = "");

// A worksheet part holding `sheet_data` (the inside of <sheetData>).
std::string sheet(const std::string& sheet_data, const std::string& before_sheet_data = "");

// A cell at `ref` holding `text` as an inline string (`text` already escaped for XML).
std::string text_cell(const std::string& ref, const std::string& text);

// A workbook whose sheet holds `rows` from row 1 in columns A on, each value an inline text (already
// escaped for XML) except those of column B that are digits alone, which are numbers, as the
// program writes IDs.
std::string workbook_of_rows(const std::vector<std::vector<std::string>>& rows);

// `bytes` with every entry stored uncompressed, as some programs write a workbook.
std::string stored_copy(const std::string& bytes);
// `bytes` with `part` compressed by libzip's `method` (a ZIP_CM_ value) at its best.
std::string with_part_compressed(const std::string& bytes, const std::string& part, int method);
// A workbook whose sheet is `size` bytes of one letter (a whole number of MiB), deflated.
std::string workbook_with_bomb(std::uint64_t size);

// Files that must be refused as a workbook, each with what is wrong with it and the kind of
// error expected (an xlsx::ErrorKind, as int to keep this header free of the library).
struct HostileFile {
    const char* what;
    std::string bytes;
    int kind;
};
std::vector<HostileFile> hostile_files();

}  // namespace test_support
