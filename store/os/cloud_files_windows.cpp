/*
 * Tells from a path's metadata, without reading the content, whether it is a cloud file. One of
 * four attribute bits settles it; failing that, a reparse point is judged by its tag. A path that
 * cannot be looked up counts as no cloud file.
 */
#include "os/system_windows.h"

namespace store::windows {

namespace {

// The cloud files' attributes, which older SDK headers lack.
constexpr DWORD attribute_recall_on_open = 0x00040000;
constexpr DWORD attribute_pinned = 0x00080000;
constexpr DWORD attribute_unpinned = 0x00100000;
constexpr DWORD attribute_recall_on_data_access = 0x00400000;
// IO_REPARSE_TAG_CLOUD and its sixteen variants differ in bits 12 to 15 only.
constexpr DWORD reparse_tag_cloud = 0x9000001A;
constexpr DWORD reparse_tag_cloud_mask = 0xFFFF0FFF;

}  // namespace

bool has_cloud_file_attributes(const std::string& path)
{
    const std::wstring wide_path = windows::wide(path);
    const DWORD attributes = ::GetFileAttributesW(wide_path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & (attribute_recall_on_open | attribute_pinned | attribute_unpinned | attribute_recall_on_data_access))
        return true;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(wide_path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    // dwReserved0 holds the tag only for reparse points, hence the check above. Masking turns a
    // variant such as 0x9000301A into 0x9000001A.
    return (found.dwReserved0 & reparse_tag_cloud_mask) == reparse_tag_cloud;
}

}  // namespace store::windows
