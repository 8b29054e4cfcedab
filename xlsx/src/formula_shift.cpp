#include "formula_shift.h"

#include <cctype>
#include <cstdint>

#include "formula_text.h"
#include "xlsx/cell_reference.h"
#include "xlsx/decimal.h"

namespace xlsx {

namespace {

bool is_name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_upper_letter(c) || is_lower_letter(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One part of a reference: "$B", "12", "$12".
struct RefPart {
    bool absolute = false;
    std::int64_t value = 0;
};

// One side of a whole-column ("$A") or whole-row ("12") range at f[i]; its end, or npos.
std::size_t read_line_part(std::string_view f, std::size_t i, bool columns, RefPart& part)
{
    std::size_t j = i;
    part = RefPart{};
    if (j < f.size() && f[j] == '$') {
        part.absolute = true;
        ++j;
    }
    std::size_t begin = j;
    while (j < f.size() && (columns ? is_letter(f[j]) : is_digit(f[j])))
        ++j;
    if (j == begin || j - begin > 7)
        return std::string_view::npos;
    if (columns) {
        auto letters = parse_column_letters(f.substr(begin, j - begin));
        if (!letters)
            return std::string_view::npos;
        part.value = *letters;
    } else {
        // At most seven digits, checked above.
        part.value = parse_decimal(f.substr(begin, j - begin)).value_or(0);
    }
    return j;
}

// A whole-column ("A:C") or whole-row ("1:3") range at f[i], moved; false if there is none.
bool shift_line_range(std::string_view f, std::size_t& i, int rows, int columns, std::string& out)
{
    for (bool by_columns : {true, false}) {
        RefPart first, last;
        std::size_t colon = read_line_part(f, i, by_columns, first);
        if (colon == std::string_view::npos || colon >= f.size() || f[colon] != ':')
            continue;
        std::size_t end = read_line_part(f, colon + 1, by_columns, last);
        if (end == std::string_view::npos || (end < f.size() && (is_name_char(f[end]) || f[end] == '(')))
            continue;
        const int delta = by_columns ? columns : rows;
        const std::int64_t limit = by_columns ? max_columns : max_rows;
        std::string moved;
        for (RefPart* part : {&first, &last}) {
            if (!part->absolute)
                part->value += delta;
            if (part->value < 1 || part->value > limit) {
                out += "#REF!";
                i = end;
                return true;
            }
            if (!moved.empty())
                moved += ':';
            if (part->absolute)
                moved += '$';
            moved += by_columns ? column_letters(static_cast<std::uint32_t>(part->value)) : std::to_string(part->value);
        }
        out += moved;
        i = end;
        return true;
    }
    return false;
}

// A cell reference at f[i]: [$]letters[$]digits, not the start of a longer name, a function or
// a sheet's name; its end, or npos.
std::size_t read_cell_reference(std::string_view f, std::size_t i, RefPart& column, RefPart& row)
{
    std::size_t j = i;
    column = RefPart{};
    row = RefPart{};
    if (f[j] == '$') {
        column.absolute = true;
        ++j;
    }
    const std::size_t letters_begin = j;
    while (j < f.size() && is_letter(f[j]))
        ++j;
    const std::size_t letters_end = j;
    if (j < f.size() && f[j] == '$') {
        row.absolute = true;
        ++j;
    }
    const std::size_t digits_begin = j;
    while (j < f.size() && is_digit(f[j]))
        ++j;
    const auto letters = parse_column_letters(f.substr(letters_begin, letters_end - letters_begin));
    const bool is_reference = letters && digits_begin < j && j - digits_begin <= 7 &&
                              (j == f.size() || (!is_name_char(f[j]) && f[j] != '(' && f[j] != '!'));
    if (!is_reference)
        return std::string_view::npos;
    column.value = *letters;
    row.value = parse_decimal(f.substr(digits_begin, j - digits_begin)).value_or(0);
    return j;
}

// One past the function or defined name at f[i].
std::size_t name_end(std::string_view f, std::size_t i)
{
    std::size_t k = i;
    if (f[k] == '$')
        ++k;
    while (k < f.size() && is_name_char(f[k]))
        ++k;
    return k;
}

// The cell moved by `rows` and `columns`, absolute parts staying; #REF! off the sheet.
void append_moved_cell(std::string& out, RefPart column, RefPart row, int rows, int columns)
{
    if (!column.absolute)
        column.value += columns;
    if (!row.absolute)
        row.value += rows;
    if (column.value < 1 || column.value > max_columns || row.value < 1 || row.value > max_rows) {
        out += "#REF!";
        return;
    }
    if (column.absolute)
        out += '$';
    out += column_letters(static_cast<std::uint32_t>(column.value));
    if (row.absolute)
        out += '$';
    out += std::to_string(row.value);
}

}  // namespace

std::string shift_formula(std::string_view f, int rows, int columns)
{
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'' || c == '[') {
            // Left as written: text, a sheet name, or a structured reference to table columns.
            const std::size_t end = c == '[' ? bracketed_end(f, i) : quoted_end(f, i);
            out.append(f.substr(i, end - i));
            i = end;
            continue;
        }
        const bool starts_token = i == 0 || !is_name_char(f[i - 1]);
        if (starts_token && (c == '$' || is_letter(c) || is_digit(c)) && shift_line_range(f, i, rows, columns, out))
            continue;
        if (!starts_token || !(c == '$' || is_letter(c))) {
            out += c;
            ++i;
            continue;
        }
        RefPart column, row;
        const std::size_t end = read_cell_reference(f, i, column, row);
        if (end == std::string_view::npos) {
            // A function or defined name: copy the whole word.
            const std::size_t k = name_end(f, i);
            out.append(f.substr(i, k - i));
            i = k;
            continue;
        }
        append_moved_cell(out, column, row, rows, columns);
        i = end;
    }
    return out;
}

}  // namespace xlsx
