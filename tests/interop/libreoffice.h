#pragma once

#include <filesystem>
#include <string>
#include <vector>

// LibreOffice, run headless, as the tests' second reader of workbooks.
namespace interop {

using Table = std::vector<std::vector<std::string>>;

// CSV as LibreOffice writes it with the options used here: comma-separated, text in double
// quotes, trailing empty fields left out.
Table parse_csv(const std::string& text);

// Runs LibreOffice headless on `input`, converting it with `filter` into `out_dir`, in the
// locale `locale` ("" for the machine's). Fails the test when LibreOffice fails.
void convert(const std::filesystem::path& input, const std::string& filter, const std::string& in_filter,
             const std::filesystem::path& out_dir, const std::string& locale = "");

// The active sheet of `workbook` as LibreOffice reads it.
Table read_with_libreoffice(const std::filesystem::path& workbook);

// The active sheet's cells as LibreOffice shows them ("as shown") in the Japanese locale.
Table shown_in_japanese(const std::filesystem::path& workbook);

}  // namespace interop
