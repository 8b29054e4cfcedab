// Makes data.xlsx in the working directory holding one record named by the first argument and
// prints its ID: a register for tests that drive the real program from outside.
#include <cstdio>

#include "store/record_store.h"

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    store::ensure_data_file();
    std::printf("%d\n", store::register_record({"2026/12/24", "", argv[1], "東京都", "港区", "女性", "03-1234-5678"}));
    return 0;
}
