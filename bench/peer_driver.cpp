// meibo's side of bench/peers.sh: the same four actions the peers run, on the same file.
//   peer_driver make N PATH                 writes the benchmark workbook of N records to PATH
//   peer_driver time PATH LAST_ID REPS      prints "action median_ms" for the four actions
// Each repetition copies PATH afresh into a temporary working directory as data.xlsx; only the
// action itself is timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "store/record_store.h"
#include "workbook_maker.h"

namespace {

const store::record new_record = {"2026-12-24", "", "山田 太郎", "東京都", "千代田区", "男性", "0312345678"};
const store::record changed_record = {"2026-12-24", "", "更新", "大阪府", "大阪市", "女性", "0600000000"};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Milliseconds of `action`, median over `reps` runs, each on a fresh copy of `pristine`. A first,
// uncounted run warms the caches, as the peers' check run does for them.
double time_action(const std::filesystem::path& pristine, int reps, const std::function<void()>& action)
{
    std::vector<double> times;
    for (int i = -1; i < reps; ++i) {
        std::filesystem::copy_file(pristine, store::EXCEL_FILE, std::filesystem::copy_options::overwrite_existing);
        const auto start = std::chrono::steady_clock::now();
        action();
        if (i >= 0)
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

void fail(const char* what)
{
    std::fprintf(stderr, "peer_driver: %s\n", what);
    std::exit(1);
}

int time_all(const std::filesystem::path& pristine, const std::string& last_id, int reps)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "meibo-peers-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    std::filesystem::current_path(dir);

    const double register_ms = time_action(pristine, reps, [] { *store::RecordStore().register_record(new_record); });
    const double search_ms = time_action(pristine, reps, [] {
        if (store::RecordStore().search_record("999"))
            fail("999 should be free");
    });
    const double update_ms = time_action(pristine, reps, [&] {
        if (store::RecordStore().update_record(last_id, changed_record) != store::UpdateResult::updated)
            fail("no record to update");
    });
    std::size_t listed = 0;
    const double list_ms = time_action(pristine, reps, [&] { listed = store::RecordStore().list_all().size(); });
    if (listed == 0)
        fail("empty listing");

    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);
    std::printf("register %.3f\nsearch %.3f\nupdate %.3f\nlist %.3f\n", register_ms, search_ms, update_ms, list_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "make") {
            std::ofstream(args[2], std::ios::binary | std::ios::trunc) << bench::make_workbook(std::stoi(args[1]));
            return 0;
        }
        if (args.size() == 4 && args[0] == "time")
            return time_all(std::filesystem::absolute(args[1]), args[2], std::stoi(args[3]));
        std::fprintf(stderr, "usage: peer_driver make N PATH | peer_driver time PATH LAST_ID REPS\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peer_driver: %s\n", e.what());
        return 1;
    }
}
