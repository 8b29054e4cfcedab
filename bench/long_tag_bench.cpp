// Reading a sheet stored uncompressed whose markup holds one very long token: an attribute (read
// by the sheet scanner) or a comment (left to expat). The time must grow with the token's length,
// not with its square: compare 16 MiB with 64 MiB, or read the complexity fitted over the sizes.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "xlsx/workbook.h"

namespace {

// Packs sheet_xml and the four fixed parts that lead to it into an xlsx archive built wholly in
// memory, and returns the archive's bytes.
std::string stored_workbook(const std::string& sheet_xml)
{
    const std::pair<const char*, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet_xml},
    };
    // libzip writes into a growable buffer source, so no temporary file is needed.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    // zip_close gives up the archive's reference to the source; this extra one keeps the finished
    // bytes readable afterwards and is released by zip_source_free below.
    zip_source_keep(source);
    for (const auto& [name, content] : parts) {
        // The final 0 leaves ownership of the buffer with parts. libzip reads it only in
        // zip_close, so parts must live until then.
        zip_int64_t index = zip_file_add(archive, name, zip_source_buffer(archive, content.data(), content.size(), 0), 0);
        // Without this libzip would deflate the entry, a run of one letter would shrink to almost
        // nothing, and inflating it would be timed as well.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip");
    zip_stat_t st;
    zip_source_stat(source, &st);
    std::string bytes(st.size, '\0');
    zip_source_open(source);
    zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    zip_source_free(source);
    return bytes;
}

// Times loading and scanning a sheet made of before, the run of letters, after, and then one
// ordinary row that lies beyond the long token.
void read_sheet(benchmark::State& state, const std::string& before, const std::string& after)
{
    // The argument counts MiB: 16 << 20 is 16,777,216 letters.
    const std::size_t length = static_cast<std::size_t>(state.range(0)) << 20;
    const std::string sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + before +
        std::string(length, 'a') + after + R"(<row r="2"><c r="B2"><v>101</v></c></row></sheetData></worksheet>)";
    const std::string bytes = stored_workbook(sheet);
    for (auto _ : state) {
        // Loading is inside the loop, so no iteration can profit from what an earlier one parsed.
        xlsx::Workbook book = xlsx::Workbook::load_bytes(bytes, "data.xlsx");
        int rows = 0;
        book.active_sheet().scan([&](xlsx::Row&) {
            ++rows;
            return true;
        });
        // In the comment case B2's row is the only one, so a count of zero means the scan ended
        // inside the token.
        if (rows == 0)
            state.SkipWithError("the row after the long token was not read");
    }
    // The fit uses N in MiB, the same unit as the arguments.
    state.SetComplexityN(state.range(0));
}

void BM_LongAttribute(benchmark::State& state)
{
    // Gives an empty first row, <row r="1" x="aaa..."/>, whose start tag is the long token.
    read_sheet(state, R"(<row r="1" x=")", R"("/>)");
}

void BM_LongComment(benchmark::State& state)
{
    // Here the token stands between rows, directly under sheetData.
    read_sheet(state, "<!--", "-->");
}

}  // namespace

// Sizes in MiB.
BENCHMARK(BM_LongAttribute)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Complexity();
// From 16 to 64 MiB linear work takes about 4 times as long, quadratic work about 16 times.
BENCHMARK(BM_LongComment)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
