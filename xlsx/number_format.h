#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The code of built-in number format `id` as a Japanese-locale spreadsheet program shows it;
// empty for an id without a built-in code.
std::string_view builtin_format_code(unsigned id);

// A number format code, parsed once and applied to many numbers as spreadsheet programs apply
// it: up to four sections (positive; negative; zero; text) or sections chosen by conditions,
// literal text, digit placeholders, grouping and scaling, percent, scientific notation, simple
// fractions, dates and times with elapsed units, AM/PM, Japanese eras and weekdays. Colours and
// locale tags are read past.
class NumberFormat {
public:
    static NumberFormat parse(std::string_view code);

    // The format shows numbers as General does ("General", "@", or an empty code).
    bool is_general() const { return general_; }
    NumberKind kind() const { return kind_; }

    // `value` as the format shows it; nullopt where the format cannot show it (a date format
    // given a negative serial or one past 9999-12-31), for the caller to show the bare number.
    std::optional<std::string> render(double value, bool date1904) const;

    struct Token {
        enum class Type : std::uint8_t {
            literal, digit, point, comma, percent, exponent, slash, general,
            year, month, day, weekday, weekday_ja, hour, minute, second, subsecond, am_pm,
            elapsed_hours, elapsed_minutes, elapsed_seconds, era_name, era_year,
        };
        Type type = Type::literal;
        char placeholder = 0;  // '0', '#' or '?' of a digit; '+' or '-' of an exponent
        std::uint8_t width = 0;  // letters of a date or time code ("yyyy": 4)
        std::string text;        // a literal's text; "AM/PM" or "A/P"
    };
    struct Section {
        std::vector<Token> tokens;
        bool is_date = false;
        bool has_condition = false;
        bool japanese = false;  // a Japanese locale tag: month, weekday and AM/PM names in Japanese
        bool has_am_pm = false;
        std::string condition_op;
        double condition_value = 0;
    };

private:
    std::vector<Section> sections_;
    bool general_ = true;
    NumberKind kind_ = NumberKind::plain;
};

}  // namespace xlsx
