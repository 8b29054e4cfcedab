/*
 * Makes no system call and ignores the path: the answer is fixed.
 */
#include "store/sync_folder_system.h"

namespace store {

bool has_cloud_file_attributes(const std::string&)
{
    return false;
}

}  // namespace store
