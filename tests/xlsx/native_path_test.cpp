// Windows paths past the old 260-character limit: the extended-length form that every file call
// takes, built the same on every system so that it is tested everywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "xlsx/native_path.h"

namespace {

using xlsx::windows_long_path;

// A folder path of `length` characters under C:\, in folders of 50 (Japanese names count as one
// character each, as Windows counts them).
std::wstring folder_of(std::size_t length, const std::wstring& drive = L"C:")
{
    std::wstring path = drive;
    while (path.size() < length) {
        path += L'\\';
        path += std::wstring(std::min<std::size_t>(49, length - path.size()), L'名');
    }
    return path;
}

TEST(WindowsLongPath, LongPathsGetTheExtendedFormAndShortOnesStayAsTheyAre)
{
    const std::wstring long_folder = folder_of(300);
    const std::wstring near_limit = folder_of(236);  // the data file fits, its lock's side file does not
    const std::wstring share = L"\\\\server\\名簿" + folder_of(300).substr(2);
    struct Case {
        std::wstring path, working_directory, expected;
    };
    const Case cases[] = {
        // Short: left alone, relative or not, whatever the separators.
        {L"data.xlsx", L"C:\\名簿", L"data.xlsx"},
        {L"C:/名簿/data.xlsx", L"", L"C:/名簿/data.xlsx"},
        {L"\\\\server\\share\\data.xlsx", L"", L"\\\\server\\share\\data.xlsx"},
        {L".data.xlsx.meibo-lock", near_limit.substr(0, 200), L".data.xlsx.meibo-lock"},
        // Long and absolute.
        {long_folder + L"\\data.xlsx", L"", L"\\\\?\\" + long_folder + L"\\data.xlsx"},
        {L"c:/" + long_folder.substr(3) + L"/data.xlsx", L"", L"\\\\?\\c:\\" + long_folder.substr(3) + L"\\data.xlsx"},
        // Long only with the working directory in front: made absolute.
        {L"data.xlsx", long_folder, L"\\\\?\\" + long_folder + L"\\data.xlsx"},
        {L".data.xlsx.meibo-tmp-0123456789abcdef", near_limit,
         L"\\\\?\\" + near_limit + L"\\.data.xlsx.meibo-tmp-0123456789abcdef"},
        {L"data.xlsx", L"\\\\?\\" + long_folder, L"\\\\?\\" + long_folder + L"\\data.xlsx"},
        {L"\\" + long_folder.substr(3) + L"\\data.xlsx", L"D:\\x", L"\\\\?\\D:\\" + long_folder.substr(3) + L"\\data.xlsx"},
        // "." and ".." resolved and doubled separators joined, as the prefix turns the system's own
        // resolving off; ".." never leaves the drive.
        {long_folder + L"\\.\\sub\\..\\\\data.xlsx", L"", L"\\\\?\\" + long_folder + L"\\data.xlsx"},
        {L"..\\data.xlsx", long_folder + L"\\x", L"\\\\?\\" + long_folder + L"\\data.xlsx"},
        {L"C:\\..\\..\\" + long_folder.substr(3), L"", L"\\\\?\\" + long_folder},
        // A network share: \\?\UNC\server\share, which ".." never leaves either.
        {share + L"\\data.xlsx", L"", L"\\\\?\\UNC\\server\\名簿" + folder_of(300).substr(2) + L"\\data.xlsx"},
        {L"data.xlsx", share, L"\\\\?\\UNC\\server\\名簿" + folder_of(300).substr(2) + L"\\data.xlsx"},
        {L"data.xlsx", L"\\\\?\\UNC\\server\\名簿" + folder_of(300).substr(2),
         L"\\\\?\\UNC\\server\\名簿" + folder_of(300).substr(2) + L"\\data.xlsx"},
        {L"\\\\server\\share\\..\\..\\" + long_folder.substr(3), L"",
         L"\\\\?\\UNC\\server\\share\\" + long_folder.substr(3)},
        // Already in a form of the system's own, or relative to another drive: as they are.
        {L"\\\\?\\" + long_folder, L"", L"\\\\?\\" + long_folder},
        {L"\\\\.\\pipe\\x", long_folder, L"\\\\.\\pipe\\x"},
        {L"D:data.xlsx", long_folder, L"D:data.xlsx"},
        {L"data.xlsx", L"", L"data.xlsx"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(windows_long_path(cases[i].path, cases[i].working_directory) == cases[i].expected) << "case " << i;
}

}  // namespace
