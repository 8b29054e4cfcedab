/*
 * Generates the workbooks the benchmarks run on and takes them apart again. The two makers write
 * the sheet's XML as text while collecting a string table, in which a cell's value is the position
 * of its text, and hand both to xlsx::new_package. The XML depends on the arguments alone, so runs
 * can be compared. The other two functions go the opposite way and return the first sheet, either
 * unzipped or as the compressed bytes in the archive.
 */
#include "workbook_maker.h"

#include <iterator>
#include <random>
#include <vector>

#include <zip.h>

#include <stdexcept>

#include "xlsx/cell_reference.h"
#include "xlsx/new_workbook.h"
#include "zip_package.h"

namespace bench {

namespace {

// make_workbook repeats the lengths 8 and 2 of these arrays as plain numbers, so a new entry means
// changing those too.
const char* const prefectures[] = {"北海道", "青森県", "東京都", "神奈川県", "大阪府", "京都府", "福岡県", "沖縄県"};
const char* const genders[] = {"男性", "女性"};

}  // namespace

// Row 1 is the header and record i stands in row i + 2. Without with_ids the B cell is left out
// altogether, not written empty.
std::string make_workbook(int records, bool with_ids)
{
    // The standard fixes mt19937's sequence for a given seed, so the phone numbers are the same in
    // every run.
    std::mt19937 random(42);
    // Positions here are the indexes the cells use: 0-6 headers, 7-14 prefectures, 15-16 genders.
    // The first record's name, city and phone therefore get 17, 18 and 19.
    std::vector<std::string> strings = {"日付", "ID", "氏名", "都道府県", "市町村", "性別", "電話番号"};
    for (const char* p : prefectures)
        strings.emplace_back(p);
    for (const char* g : genders)
        strings.emplace_back(g);
    const int first_prefecture = 7, first_gender = 7 + 8;

    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        "<dimension ref=\"A1:G" + std::to_string(records + 1) + "\"/>"
        R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/>)"
        R"(<cols><col min="1" max="1" width="12" customWidth="1"/></cols><sheetData>)";
    sheet += "<row r=\"1\" spans=\"1:7\">";
    // c serves as both column and string index: c = 3 writes D1 pointing at string 3, 都道府県.
    for (int c = 0; c < 7; ++c)
        sheet += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + "1\" t=\"s\"><v>" + std::to_string(c) + "</v></c>";
    sheet += "</row>";
    for (int i = 0; i < records; ++i) {
        const std::string r = std::to_string(i + 2);
        // The size before push_back is the index the new string is about to get.
        const int name = static_cast<int>(strings.size());
        strings.push_back("氏名" + std::to_string(i));
        const int city = static_cast<int>(strings.size());
        // A record adds its own entry even where the text repeats, so the table grows by three per
        // record: 900 records give 17 + 2700 = 2717 strings.
        strings.push_back("市" + std::to_string(i % 1000));
        const int phone = static_cast<int>(strings.size());
        // The number lies between 300000000 and 899999999, so with the leading 0 it has ten
        // digits. Stored as text, it keeps that 0.
        strings.push_back("0" + std::to_string(300000000 + random() % 600000000));
        sheet += "<row r=\"" + r + "\" spans=\"1:7\">";
        // A date serial in style 1: 44000 is 2020-06-18, and the dates start over after 3000
        // records.
        sheet += "<c r=\"A" + r + "\" s=\"1\"><v>" + std::to_string(44000 + i % 3000) + "</v></c>";
        // IDs run from 100 to 998 and then repeat, so record 899 has 100 again. 999 stays unused,
        // which the benchmarks searching for a missing ID rely on.
        if (with_ids)
            sheet += "<c r=\"B" + r + "\"><v>" + std::to_string(100 + i % 899) + "</v></c>";
        sheet += "<c r=\"C" + r + "\" t=\"s\"><v>" + std::to_string(name) + "</v></c>";
        // For i = 2 this is 7 + 2 = 9, the string 東京都.
        sheet += "<c r=\"D" + r + "\" t=\"s\"><v>" + std::to_string(first_prefecture + i % 8) + "</v></c>";
        sheet += "<c r=\"E" + r + "\" t=\"s\"><v>" + std::to_string(city) + "</v></c>";
        sheet += "<c r=\"F" + r + "\" t=\"s\"><v>" + std::to_string(first_gender + i % 2) + "</v></c>";
        sheet += "<c r=\"G" + r + "\" t=\"s\"><v>" + std::to_string(phone) + "</v></c>";
        sheet += "</row>";
    }
    sheet += R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";

    // Built after the rows, because the counts need the finished table. Entries must keep their
    // order, since the cells already hold their positions.
    std::string sst = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\n"
                      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
                      std::to_string(strings.size()) + "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
    // Texts go in unescaped, so none may contain an ampersand or a less-than sign.
    for (const auto& s : strings)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";

    // The second cellXfs entry, index 1, is the date format that column A's cells name with s="1".
    const std::string styles =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></numFmts>)"
        R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
        R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
        R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
        R"(</styleSheet>)";

    xlsx::NewWorkbookParts parts;
    parts.sheet = std::move(sheet);
    parts.styles = styles;
    parts.shared_strings = std::move(sst);
    return xlsx::new_package(parts);
}

// Row 1 holds a heading per column; below it numbers and shared strings alternate like a
// chessboard, so neighbouring cells differ in kind.
std::string make_wide_workbook(int rows, int columns)
{
    // These take string indexes 0 to 5, which makes the first column's heading string 6.
    const char* const words[] = {"東京都", "大阪市", "山田", "0312345678", "備考", "済"};
    std::vector<std::string> strings(std::begin(words), std::end(words));
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (int r = 1; r <= rows; ++r) {
        const auto row = static_cast<std::uint32_t>(r);
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= columns; ++c) {
            const auto column = static_cast<std::uint32_t>(c);
            sheet += "<c r=\"" + xlsx::cell_name(row, column) + "\"";
            if (r == 1) {
                sheet += " t=\"s\"><v>" + std::to_string(strings.size()) + "</v></c>";
                strings.push_back("列" + std::to_string(c));
            } else if ((r + c) % 2 == 0) {
                // Row 2, column 2 gives 2 * 7 + 2 = 16.
                sheet += "><v>" + std::to_string(r * 7 + c) + "</v></c>";
            } else {
                // Row 2, column 1 gives 3 % 6 = 3, the text 0312345678.
                sheet += " t=\"s\"><v>" + std::to_string((r + c) % 6) + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string sst = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\n"
                      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    for (const auto& s : strings)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    // styles is left unset, as no cell here has an s attribute.
    xlsx::NewWorkbookParts parts;
    parts.sheet = std::move(sheet);
    parts.shared_strings = std::move(sst);
    return xlsx::new_package(parts);
}

std::string sheet_xml(const std::string& workbook_bytes)
{
    xlsx::Package package(workbook_bytes, "bench");
    return package.read("xl/worksheets/sheet1.xml");
}

// Returns the sheet entry's bytes just as they lie in the archive, so a caller can time the
// inflating by itself.
std::string stored_sheet(const std::string& workbook_bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 means libzip neither copies nor frees the buffer; workbook_bytes has to outlive the
    // archive.
    zip_source_t* source = zip_source_buffer_create(workbook_bytes.data(), workbook_bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive)
        throw std::runtime_error("bench workbook is not a zip");
    zip_stat_t st;
    zip_stat(archive, "xl/worksheets/sheet1.xml", 0, &st);
    // Sized by comp_size, since ZIP_FL_COMPRESSED below makes zip_fread hand over the data without
    // inflating it.
    std::string data(st.comp_size, '\0');
    zip_file_t* file = zip_fopen(archive, "xl/worksheets/sheet1.xml", ZIP_FL_COMPRESSED);
    zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    // Closes without writing anything and releases the source too, which the archive took over
    // when it was opened.
    zip_discard(archive);
    return data;
}

}  // namespace bench
