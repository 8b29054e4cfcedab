#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <zip.h>

// What the package's reader and writer share. Not part of the library's interface.
namespace xlsx::zip_internal {

inline zip_t* as_zip(void* archive)
{
    return static_cast<zip_t*>(archive);
}

// The error's text; the error is done with.
std::string error_text(zip_error_t* error);

// How many end-of-central-directory records lie where readers look for the package's: in its
// last 22 bytes and the comment of up to 65,535 after them. Counted are those that could each be
// the one (their two disk numbers agree, so do their two entry counts, and their comment ends
// within the file). Readers differ in which of two they take: such a package has no one reading.
std::size_t directory_ends(std::string_view data);

}  // namespace xlsx::zip_internal
