// One registration in the current directory, for measuring peak memory and slow links:
//   register_once make N   writes data.xlsx with N records
//   register_once [N]      registers one record into it (N records, one after the other, in one
//                          run), printing "registered <ID> <milliseconds>" for each once it is
//                          saved, as the window tells it, and "let-go <ID> <milliseconds>" once
//                          the lock is let go of too
//   register_once ids      prints the IDs of the records in it, one a line
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "lease/data_file_lock.h"
#include "store/record_store.h"
#include "sync/conflict_copies.h"
#include "workbook_maker.h"

int main(int argc, char** argv)
{
    try {
        if (argc == 3 && std::string(argv[1]) == "make") {
            std::ofstream(store::EXCEL_FILE, std::ios::binary | std::ios::trunc) << bench::make_workbook(std::atoi(argv[2]));
            return 0;
        }
        if (argc == 2 && std::string(argv[1]) == "ids") {
            std::istringstream lines(store::RecordStore().list_all());
            std::string line;
            std::getline(lines, line);
            while (std::getline(lines, line)) {
                const auto first = line.find('\t');
                std::printf("%s\n", line.substr(first + 1, line.find('\t', first + 1) - first - 1).c_str());
            }
            return 0;
        }
        const int count = argc == 2 ? std::atoi(argv[1]) : 1;
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            // As the window does before each action: a listing of the folder for conflict copies.
            store::RecordStore().conflict_copy_names();
            store::RecordStore store;
            store.let_go_after_result(true);
            const int id = *store.register_record({"2026-12-24", "", "山田 太郎", "東京都", "千代田区", "男性", "0312345678"});
            const auto since_start = [start] {
                return static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
            };
            std::printf("registered %d %lld\n", id, since_start());
            std::fflush(stdout);
            store.finish_change();
            std::printf("let-go %d %lld\n", id, since_start());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
