#pragma once

#include <string>

namespace store {

// Whether the file or folder at `path` carries the attributes that Windows' cloud files (OneDrive
// among them) give what they keep: pinned, unpinned, recalled on access, or a cloud reparse
// point. Never so where there are no such attributes (POSIX).
bool has_cloud_file_attributes(const std::string& path);

}  // namespace store
