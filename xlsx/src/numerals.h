#pragma once

#include <string>
#include <string_view>

#include "format_code.h"

// Digits written as [DBNum1], [DBNum2] and [DBNum3] ask in Japanese. Not part of the library's
// interface.
namespace xlsx::format_code {

// A whole number's decimal digits ("1234", no sign) as `numerals` write a count: with the
// units of ten, hundred and thousand and of each fourth power of ten ("千二百三十四",
// "壱阡弐百参拾四"), or digit by digit in full width ("１２３４").
std::string whole_number(std::string_view digits, Numerals numerals);

// Digits one by one ("2023" -> "二〇二三"), as years and decimal places are written.
std::string digit_by_digit(std::string_view digits, Numerals numerals);

// A rendered number's digits in `numerals`: the whole part as a count, decimal places (after
// a '.') digit by digit; its other characters as they are.
std::string with_numerals(std::string_view text, Numerals numerals);

}  // namespace xlsx::format_code
