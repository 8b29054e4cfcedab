// Makes data.xlsx in the working directory holding one record named by the first argument and
// prints its ID: a register for tests that drive the real program from outside.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "store/record_store.h"

namespace {

// The first argument in UTF-8. Windows gives main() its arguments in the ANSI code page, which
// need not hold a Japanese name: there it is taken from the wide command line.
std::string first_argument([[maybe_unused]] char* argv[])
{
#ifdef _WIN32
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string name;
    if (arguments && count > 1) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, arguments[1], -1, nullptr, 0, nullptr, nullptr);
        name.resize(size > 0 ? size - 1 : 0);
        WideCharToMultiByte(CP_UTF8, 0, arguments[1], -1, name.data(), size, nullptr, nullptr);
    }
    LocalFree(arguments);
    return name;
#else
    return argv[1];
#endif
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    store::RecordStore store;
    store.ensure_data_file();
    std::printf("%d\n", *store.register_record({"2026/12/24", "", first_argument(argv), "東京都", "港区", "女性", "03-1234-5678"}));
    return 0;
}
