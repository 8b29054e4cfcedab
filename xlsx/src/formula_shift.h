#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// Moves a formula's relative cell references by `rows` and `columns`, as a formula copied
// that far would read; absolute ($) parts stay. A reference moved off the sheet becomes #REF!.
// Text in double quotes, sheet names in single quotes and structured references to table
// columns in brackets are left alone.
std::string shift_formula(std::string_view formula, int rows, int columns);

}  // namespace xlsx
