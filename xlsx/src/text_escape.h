#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Workbook texts carry characters XML cannot hold as "_xHHHH_" (a UTF-16 code unit in hex).

// Decodes those escapes in a text read from a part; "_x005F_" stands for a literal "_".
std::string decode_escapes(std::string_view text);

// Prepares a text for writing: control characters other than tab, line feed and carriage
// return, and U+FFFE/U+FFFF become escapes; a literal "_xHHHH_" gets its "_" escaped so it
// reads back unchanged; invalid UTF-8 becomes U+FFFD.
std::string encode_escapes(std::string_view text);

}  // namespace xlsx
