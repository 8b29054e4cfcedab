// Registers records into data.xlsx of the working directory through the store, as a running copy
// of meibo does at each 登録: for tests that run copies side by side (tests/windows/two_prefixes_test.sh).
//   register_driver create              makes data.xlsx holding the header only
//   register_driver register N NAME [START]
//       registers N records named "NAME 1" to "NAME N", one after the other, once the file START
//       exists when given (printing "waiting" first); prints "registered <ID> <milliseconds>" for
//       each, "refused <message>" for each the store refused, and at the end "holder <host> <pid>
//       <machine>", "taken_over <count>" (lock files of other holdings it took over: none while
//       every holder is alive) and "span <first> <last>" (milliseconds since 1970 of its first
//       registration's start and its last one's end)
//   register_driver ids                 prints the ID of each record, one a line, in row order
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "lease/data_file_lock.h"
#include "lease/lock_file.h"
#include "store/record_store.h"
#include "support/faulty_file_system.h"
#include "support/store_calls.h"

namespace {

long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether the lock file at `path` names `here` as its holder.
bool held_here(const std::string& path, const store::LockHolder& here)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::optional<store::LockFileContent> content = store::parse_lock_file(text.str());
    return content && content->holder.host == here.host && content->holder.pid == here.pid &&
           content->holder.boot == here.boot && content->holder.start == here.start;
}

int register_records(int count, const std::string& name, const char* start_file)
{
    const std::string lock_name = store::lock_file_name(store::EXCEL_FILE);
    int taken_over = 0;
    // Every call made as meibo makes it; a lock file of another holder moved aside to a temporary
    // name is one taken over. This copy moves its own aside to let go of it.
    test_support::FaultyFileSystem fs([&](test_support::Call call, const std::string& to) -> std::optional<store::FsResult> {
        if (call == test_support::Call::rename && store::is_temporary_name(to.substr(to.find_last_of("/\\") + 1), lock_name) &&
            !held_here(lock_name, fs.holder_here()))
            ++taken_over;
        return std::nullopt;
    });
    if (start_file) {
        std::printf("waiting\n");
        std::fflush(stdout);
        while (!std::filesystem::exists(start_file))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long long first = now_ms();
    int refused = 0;
    for (int i = 1; i <= count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        try {
            const std::optional<int> id = test_support::register_record(
                fs, {"2026/12/24", "", name + " " + std::to_string(i), "東京都", "港区", "女性", "03-1234-5678"}, {});
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::printf("registered %d %lld\n", id.value_or(0), static_cast<long long>(took.count()));
        } catch (const store::StoreError& e) {
            ++refused;
            std::printf("refused %s\n", e.what());
        }
        std::fflush(stdout);
        // A moment between two registrations, as between two clicks: the other copy, which looks
        // at a held lock up to half a second apart, gets in between now and then.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const long long last = now_ms();
    const store::LockHolder holder = fs.holder_here();
    std::printf("holder %s %ld %s\ntaken_over %d\nspan %lld %lld\n", holder.host.c_str(), holder.pid, holder.boot.c_str(),
                taken_over, first, last);
    return refused == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string action = argc > 1 ? argv[1] : "";
    try {
        if (action == "create" && argc == 2) {
            test_support::ensure_data_file();
            return 0;
        }
        if (action == "ids" && argc == 2) {
            std::istringstream lines(test_support::list_all());
            std::string line;
            std::getline(lines, line);
            while (std::getline(lines, line)) {
                const auto first = line.find('\t');
                std::printf("%s\n", line.substr(first + 1, line.find('\t', first + 1) - first - 1).c_str());
            }
            return 0;
        }
        if (action == "register" && (argc == 4 || argc == 5))
            return register_records(std::atoi(argv[2]), argv[3], argc == 5 ? argv[4] : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: register_driver create | register N NAME [START] | ids\n");
    return 2;
}
