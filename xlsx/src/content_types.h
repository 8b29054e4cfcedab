#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// The package's table of content types, one entry per extension or per part.
inline constexpr const char* content_types_part = "[Content_Types].xml";

// The table `xml` without the entry for `part`; every other byte stays. Throws xlsx::Error on
// malformed XML; `where` names the table in that message.
std::string content_types_without(std::string_view xml, const std::string& where, std::string_view part);

}  // namespace xlsx
