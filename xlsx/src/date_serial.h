#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Date serials and the civil dates they stand for. Not part of the library's interface.
namespace xlsx {

struct CivilDate {
    int year;
    unsigned month;
    unsigned day;  // 0 for the day before 1900-01-01, which 1900 spreadsheets call 1900-01-00
};

// Serials from 0 up to this many days lie within 9999-12-31 in either date system, and past it.
inline constexpr double past_any_date = 3'000'000.0;

// The civil date of whole day `day` in the workbook's date system; nullopt past 9999-12-31.
// The 1900 system counts the 29 February 1900 that the calendar lacks (serial 60), and calls
// serial 0 1900-01-00, as the spreadsheet programs that made it do.
std::optional<CivilDate> civil_date(std::int64_t day, bool date1904);

// Day of the week of whole day `day`, 0 for Sunday.
int weekday_of(std::int64_t day, bool date1904);

// Appends `value` in decimal, zero-padded to `width` characters (sign included), as printf's
// "%0*lld" does; without printf, as this runs for every date of a listing.
void append_padded(std::string& out, std::int64_t value, int width);

}  // namespace xlsx
