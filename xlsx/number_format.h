#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// How a number format asks a cell's number to be read.
enum class NumberKind {
    plain,      // an ordinary number
    date,       // a calendar date: "2026-12-24"
    time,       // a time of day (or elapsed time): "13:45:00"
    date_time,  // both: "2026-12-24 13:45:00"
};

// Built-in formats: 14-22 and 45-47, and the Japanese built-ins 27-36 and 50-58.
NumberKind classify_builtin_format(unsigned id);

// A custom format code: a date or time when y, m, d, h or s stands outside quotes,
// brackets and escapes in its first section.
NumberKind classify_format_code(std::string_view code);

// Renders a date serial in the workbook's date system; honours the 1900 leap-year bug
// (serial 60 is 1900-02-29). nullopt when the serial lies outside the representable dates.
std::optional<std::string> format_serial(double serial, NumberKind kind, bool date1904);

// Whole values as integer digits ("101"), others as the shortest decimal that reads back
// the same ("1.5").
std::string format_number(double value);

// A t="d" cell's ISO 8601 text as "2026-12-24", "2026-12-24 13:45:00" or "13:45:00";
// text that is not ISO 8601 comes back unchanged.
std::string format_iso_date(std::string_view iso);

}  // namespace xlsx
