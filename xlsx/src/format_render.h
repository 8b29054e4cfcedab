#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format_code.h"

// The renderers that walk a parsed section. Not part of the library's interface.
namespace xlsx::format_code {

// `v` (not negative) through a number section, with a minus sign before it when `minus` and
// it does not round to zero.
std::string render_number(const Section& s, double v, bool minus);

// Serial `serial` through a date or time section; nullopt for a serial outside the dates.
std::optional<std::string> render_date(const Section& s, double serial, bool date1904);

// `text` through a text section.
std::string render_text(const Section& s, std::string_view text);

}  // namespace xlsx::format_code
