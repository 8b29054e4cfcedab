/*
 * Times the store's register, search, update and list actions on generated workbooks, and beside
 * them the bare zlib work on the same sheets as a lower bound. The benchmarks share one temporary
 * working directory and a cache of workbooks by record count, both reached through files(). That
 * first call also changes the current directory, so it has to come before a RecordStore is used.
 * Benchmarks that change the data file put a fresh one in place with the clock paused; the reading
 * ones install it once.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "workbook_maker.h"

namespace {

// One working directory per run holding data.xlsx; each size's workbook is made once.
class BenchFiles {
public:
    // mkdtemp overwrites the X's in place, hence the writable buffer. Changing into the directory
    // makes the relative data file name resolve there.
    BenchFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "meibo-bench-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        std::filesystem::current_path(dir_);
    }
    ~BenchFiles() { std::filesystem::remove_all(dir_); }

    // The reference stays good while other sizes are added, because std::map does not move its
    // elements.
    const std::string& workbook(int records)
    {
        auto it = workbooks_.find(records);
        if (it == workbooks_.end())
            it = workbooks_.emplace(records, bench::make_workbook(records)).first;
        return it->second;
    }

    // The unzipped sheet XML of the same workbook, cached in the same way.
    const std::string& sheet(int records)
    {
        auto it = sheets_.find(records);
        if (it == sheets_.end())
            it = sheets_.emplace(records, bench::sheet_xml(workbook(records))).first;
        return it->second;
    }

    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the timed action opens it.
    void install(int records)
    {
        std::ofstream(store::EXCEL_FILE, std::ios::binary | std::ios::trunc) << workbook(records);
    }

    // Not cached: the workbook is made anew on each call, outside the timed loop.
    void install_wide(int rows, int columns)
    {
        std::ofstream(store::EXCEL_FILE, std::ios::binary | std::ios::trunc) << bench::make_wide_workbook(rows, columns);
    }

private:
    std::filesystem::path dir_;
    std::map<int, std::string> workbooks_, sheets_;
};

// The directory is made on the first call rather than at program start, and removed when the
// static is destroyed at exit.
BenchFiles& files()
{
    static BenchFiles instance;
    return instance;
}

// Negative window bits give a raw deflate stream without zlib header or checksum, the form zip
// entries hold. deflateBound sizes the output for the worst case, so a single Z_FINISH call
// completes.
std::string deflated(const std::string& data, int level)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// size must be the exact uncompressed length: a smaller one cuts the result short, a larger one
// leaves zero bytes at the end.
std::string inflated(const std::string& compressed, std::size_t size)
{
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(size, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return out;
}

void BM_Register(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Registering adds a record, so without a fresh file later iterations would work on a
        // longer sheet with fewer free IDs.
        files().install(n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            *store::RecordStore().register_record({"2026-12-24", "", "山田 太郎", "東京都", "千代田区", "男性", "0312345678"}));
    }
}

void BM_SearchFirst(benchmark::State& state)
{
    files().install(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The maker gives its first record, in row 2, the ID 100 + 0 % 899 = 100.
        auto found = store::RecordStore().search_record("100");
        if (!found)
            state.SkipWithError("row 2 not found");
        benchmark::DoNotOptimize(found);
    }
}

void BM_SearchMiss(benchmark::State& state)
{
    files().install(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The maker's IDs end at 998, so no row matches and none can end the search early.
        auto found = store::RecordStore().search_record("999");
        if (found)
            state.SkipWithError("999 should be free");
        benchmark::DoNotOptimize(found);
    }
}

// The ID is computed the way the maker does it: for 10000 records, 100 + 9999 % 899 = 210.
void BM_Update(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The last record's ID: the IDs cycle through 100-998.
    const std::string last_id = std::to_string(100 + (n - 1) % 899);
    for (auto _ : state) {
        // A fresh file each time: an update that changes nothing leaves the file alone.
        state.PauseTiming();
        files().install(n);
        state.ResumeTiming();
        if (store::RecordStore().update_record(last_id, {"2026-12-24", "", "更新", "大阪府", "大阪市", "女性", "0600000000"}) != store::UpdateResult::updated)
            state.SkipWithError("no record to update");
    }
}

void BM_ShowAll(benchmark::State& state)
{
    files().install(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string all_data = store::RecordStore().list_all();
        benchmark::DoNotOptimize(all_data);
    }
}

// The listing of a sheet of rows x columns cells: the same number of cells costs the same,
// however the sheet is shaped.
void BM_ShowAllWide(benchmark::State& state)
{
    files().install_wide(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        std::string all_data = store::RecordStore().list_all();
        benchmark::DoNotOptimize(all_data);
    }
    // Both shapes come to 409600 cells (400 x 1024 and 25 x 16384), so their times compare
    // directly.
    state.counters["cells"] = static_cast<double>(state.range(0) * state.range(1));
}

// The compressed bytes are taken out of the zip before the loop; only the inflating is timed, into
// a buffer sized from the known sheet.
void BM_InflateFloor(benchmark::State& state)
{
    const std::string& sheet = files().sheet(static_cast<int>(state.range(0)));
    const std::string compressed = bench::stored_sheet(files().workbook(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(inflated(compressed, sheet.size()));
    state.counters["sheet_bytes"] = static_cast<double>(sheet.size());
}

// What zlib alone costs when a whole sheet is read and written back, with level 1, the fastest
// compression.
void BM_ZipFloor(benchmark::State& state)
{
    const std::string& sheet = files().sheet(static_cast<int>(state.range(0)));
    const std::string compressed = bench::stored_sheet(files().workbook(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        std::string plain = inflated(compressed, sheet.size());
        benchmark::DoNotOptimize(deflated(plain, 1));
    }
}

}  // namespace

// Expands to the rest of a call chain, so it has to follow an arrow.
#define MEIBO_SIZES Arg(900)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Register)->MEIBO_SIZES;
BENCHMARK(BM_SearchFirst)->MEIBO_SIZES;
BENCHMARK(BM_SearchMiss)->MEIBO_SIZES;
BENCHMARK(BM_Update)->MEIBO_SIZES;
BENCHMARK(BM_ShowAll)->MEIBO_SIZES;
BENCHMARK(BM_ShowAllWide)->Args({400, 1024})->Args({25, 16384})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateFloor)->MEIBO_SIZES;
BENCHMARK(BM_ZipFloor)->MEIBO_SIZES;

BENCHMARK_MAIN();
