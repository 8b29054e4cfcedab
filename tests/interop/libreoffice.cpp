/*
 * Runs LibreOffice headless through the shell to turn a workbook into CSV, and parses that into
 * rows of strings. Both readers go the same way: convert writes the CSV under the current
 * directory, parse_csv takes its text, and the file is removed. Failures are reported through
 * GoogleTest; a reader that finds no CSV returns an empty table.
 */
#include "interop/libreoffice.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace interop {

namespace fs = std::filesystem;

namespace {

// Where glibc finds the Japanese locale for LibreOffice: the system's when it has one, else
// one made in the test's folder from the locale sources of the Debian package `locales`,
// without root.
std::string japanese_locale_path()
{
    // The match ignores case and takes the hyphen as optional, so ja_JP.utf8 counts too. An empty
    // result makes convert leave LOCPATH unset.
    if (std::system("locale -a 2>/dev/null | grep -qix 'ja_JP.utf-\\?8'") == 0)
        return std::string();
    const fs::path dir = fs::current_path() / "locales";
    if (fs::exists(dir / "ja_JP.UTF-8"))
        return dir.string();
    fs::create_directories(dir);
    const std::string command = "localedef -i ja_JP -f UTF-8 '" + (dir / "ja_JP.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "could not make the ja_JP.UTF-8 locale (Debian package locales): " << command;
    return dir.string();
}

}  // namespace

Table parse_csv(const std::string& text)
{
    Table rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // Looks one character ahead: "a""b" gives a"b, and the extra step skips the second
            // quote so that it does not end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\n') {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else if (c != '\r') {
            // A carriage return outside quotes is dropped, so CRLF ends a row as LF does; inside
            // quotes it stays.
            field += c;
        }
    }
    // Text that does not end in a newline still has its last row to store.
    if (!field.empty() || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    // Trailing empty fields depend on the widest row; they carry nothing.
    for (auto& r : rows) {
        // The row a,, becomes just a. A blank line stays as an empty row, so later rows keep their
        // positions.
        while (!r.empty() && r.back().empty())
            r.pop_back();
    }
    return rows;
}

void convert(const fs::path& input, const std::string& filter, const std::string& in_filter, const fs::path& out_dir,
             const std::string& locale)
{
    // A profile per locale: LibreOffice keeps the locale it first ran in.
    const fs::path profile = fs::current_path() / ("lo-profile" + (locale.empty() ? "" : "-" + locale));
    std::string environment;
    if (!locale.empty()) {
        environment = "LANG=" + locale + " LC_ALL=" + locale + " ";
        if (const std::string path = japanese_locale_path(); !path.empty())
            environment += "LOCPATH='" + path + "' ";
    }
    std::string command = environment + "soffice -env:UserInstallation=file://" + profile.string() +
                          " --headless --norestore --nolockcheck" +
                          (in_filter.empty() ? "" : " --infilter='" + in_filter + "'") + " --convert-to '" + filter +
                          "' --outdir '" + out_dir.string() + "' '" + input.string() + "' >/dev/null 2>&1";
    // A failed assertion returns from this function only; the readers go on and check for the CSV
    // themselves.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

Table read_with_libreoffice(const fs::path& workbook)
{
    const fs::path out = fs::current_path() / "csv";
    fs::create_directories(out);
    convert(workbook, "csv:Text - txt - csv (StarCalc):44,34,76,1", "", out);
    const fs::path csv = out / (workbook.stem().string() + ".csv");
    if (!fs::exists(csv)) {
        ADD_FAILURE() << "LibreOffice wrote no " << csv;
        return {};
    }
    Table table = parse_csv(test_support::read_file(csv));
    // Left in place, it could pass for the result of a later conversion that failed.
    fs::remove(csv);
    return table;
}

Table shown_in_japanese(const fs::path& workbook)
{
    // A folder of its own, as both readers name the CSV after the workbook's stem.
    const fs::path out = fs::current_path() / "csv-shown";
    fs::create_directories(out);
    // Tokens: comma, double quote, UTF-8, from line 1, -, -, -, -, cell contents as shown.
    convert(workbook, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true", "", out, "ja_JP.UTF-8");
    const fs::path csv = out / (workbook.stem().string() + ".csv");
    if (!fs::exists(csv)) {
        ADD_FAILURE() << "LibreOffice wrote no " << csv;
        return {};
    }
    Table table = parse_csv(test_support::read_file(csv));
    fs::remove(csv);
    return table;
}

}  // namespace interop
