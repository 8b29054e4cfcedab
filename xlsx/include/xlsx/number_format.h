#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

namespace format_code {
struct FormatCode;
}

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
// the same ("1.5"). What a number is compared by, not how it shows.
std::string format_number(double value);

// A number as the General format shows it: at most 15 significant digits ("0.3" for
// 0.30000000000000004), in scientific notation from 1E+15 up and below 1E-09 ("1E+20").
std::string format_general(double value);

// A t="d" cell's ISO 8601 text as "2026-12-24", "2026-12-24 13:45:00" or "13:45:00";
// text that is not ISO 8601 comes back unchanged.
std::string format_iso_date(std::string_view iso);

// A t="d" cell's ISO 8601 text as a serial of the workbook's date system (what a number format
// shows of it); nullopt for text that is not an ISO 8601 date or time of the serials' range.
std::optional<double> iso_date_serial(std::string_view iso, bool date1904);

// The code of built-in number format `id` as a Japanese-locale spreadsheet program shows it;
// empty for an id without a built-in code.
std::string_view builtin_format_code(unsigned id);

// A number format code, parsed once and applied to many values as spreadsheet programs apply
// it: up to four sections (positive; negative; zero; text) or sections chosen by conditions,
// literal text, digit placeholders, grouping and scaling, percent, scientific notation,
// fractions, dates and times with elapsed units, AM/PM, Japanese eras and weekdays, the
// system's long date and time, and the Japanese numerals of [DBNum1] to [DBNum3]. Colours and
// other options are read past.
class NumberFormat {
public:
    static NumberFormat parse(std::string_view code);

    // The format shows numbers as General does ("General", "@", or an empty code).
    bool is_general() const;
    NumberKind kind() const;
    // The code the format was parsed from.
    const std::string& code() const { return source_; }

    // `value` as the format shows it; nullopt where the format cannot show it (a date format
    // given a negative serial or one past 9999-12-31), for the caller to show it as General.
    std::optional<std::string> render(double value, bool date1904) const;
    // `text` as the format's text section shows it ("@\"様\"": "山田様"); the text itself when
    // the format has no text section.
    std::string render_text(std::string_view text) const;

private:
    std::shared_ptr<const format_code::FormatCode> code_;
    std::string source_;
};

}  // namespace xlsx
