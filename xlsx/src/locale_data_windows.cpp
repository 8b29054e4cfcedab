#include "xlsx/locale_data.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <unicode/udata.h>
#include <unicode/utypes.h>

namespace xlsx {

namespace {

// The folder of the running program, read as UTF-16: it may be named in any script.
std::filesystem::path program_folder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return std::filesystem::path(path).parent_path();
}

}  // namespace

void ensure_locale_data()
{
    // ICU keeps the pointer for as long as the program runs.
    static const std::vector<char> data = [] {
        std::ifstream in(program_folder() / (U_ICUDATA_NAME ".dat"), std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!bytes.empty()) {
            UErrorCode status = U_ZERO_ERROR;
            udata_setCommonData(bytes.data(), &status);
        }
        return bytes;
    }();
}

}  // namespace xlsx
