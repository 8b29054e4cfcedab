// One registration in the current directory, for measuring peak memory:
//   register_once make N   writes data.xlsx with N records
//   register_once          registers one record into it
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "store/record_store.h"
#include "workbook_maker.h"

int main(int argc, char** argv)
{
    try {
        if (argc == 3 && std::string(argv[1]) == "make") {
            std::ofstream(store::EXCEL_FILE, std::ios::binary | std::ios::trunc) << bench::make_workbook(std::atoi(argv[2]));
            return 0;
        }
        const int id = store::register_record({"2026-12-24", "", "山田 太郎", "東京都", "千代田区", "男性", "0312345678"});
        std::printf("registered %d\n", id);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
