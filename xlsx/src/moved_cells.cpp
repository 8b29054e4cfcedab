#include "moved_cells.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "formula_shift.h"
#include "formula_text.h"

namespace xlsx {

bool same_sheet_name(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    const icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())));
    const icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())));
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

namespace {

bool is_name_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A sheet's name as written quoted ('My sheet', with '' for '), unquoted.
std::string unquoted(std::string_view quoted)
{
    std::string name;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        name += quoted[i];
        if (quoted[i] == '\'' && quoted[i + 1] == '\'')
            ++i;
    }
    return name;
}

// A cell reference at f[i]: [$]letters[$]digits, not part of a longer name; its end, or npos.
std::size_t read_reference(std::string_view f, std::size_t i, CellReference& cell, std::string& written_row_prefix,
                           std::size_t& row_begin)
{
    std::size_t j = i;
    if (j < f.size() && f[j] == '$')
        ++j;
    const std::size_t letters = j;
    while (j < f.size() && is_letter(f[j]))
        ++j;
    if (j == letters || j - letters > 3)
        return std::string_view::npos;
    if (j < f.size() && f[j] == '$')
        ++j;
    const std::size_t digits = j;
    while (j < f.size() && is_digit(f[j]))
        ++j;
    if (j == digits || j - digits > 7 || (j < f.size() && (is_name_char(f[j]) || f[j] == '(' || f[j] == '!')))
        return std::string_view::npos;
    auto parsed = parse_cell_reference(f.substr(i, j - i));
    if (!parsed)
        return std::string_view::npos;
    cell = *parsed;
    written_row_prefix = std::string(f.substr(i, digits - i));
    row_begin = digits;
    return j;
}

// A reference, a function, a defined name or a sheet's name may begin with `c`.
bool starts_name(char c)
{
    return c == '$' || c == '_' || c == '\\' || is_letter(c) || static_cast<unsigned char>(c) >= 0x80;
}

// The sheet the next reference is to: the formula's own, or one named before "!".
struct SheetInScope {
    bool on_moved_sheet = false;  // the formula's own sheet is the moved cells'
    bool to_moved_sheet = false;  // the next reference's sheet is
    bool qualified = false;       // a name was given, which the second corner of a range shares
    bool external = false;        // "[n]" was read: the next sheet's name is another workbook's

    // A sheet named before "!", the moved cells' or another.
    void name(bool moved_sheet)
    {
        to_moved_sheet = moved_sheet && !external;
        qualified = true;
        external = false;
    }
    // Past a reference: the next one is to the formula's own sheet unless named.
    void reset()
    {
        to_moved_sheet = on_moved_sheet;
        qualified = false;
    }
};

// 'Sheet name' at f[i] copied; before "!" it names the sheet of the reference after it. One
// past it.
std::size_t copy_quoted_name(std::string_view f, std::size_t i, const MovedCells& moved, SheetInScope& sheet,
                             std::string& out)
{
    const std::size_t end = quoted_end(f, i);
    out.append(f.substr(i, end - i));
    if (end >= f.size() || f[end] != '!')
        return end;
    const std::string name = unquoted(f.substr(i, end - i));
    // '[1]Other sheet'!A1 is in another workbook.
    sheet.name(!name.starts_with('[') && same_sheet_name(name, moved.sheet));
    out += '!';
    return end + 1;
}

// The cell reference at f[i] copied, moved down with the cells where it is to a moved cell; one past it,
// or npos where no reference stands there.
std::size_t copy_reference(std::string_view f, std::size_t i, const MovedCells& moved, SheetInScope& sheet,
                           std::string& out)
{
    CellReference cell;
    std::string prefix;
    std::size_t row_begin = 0;
    const std::size_t end = read_reference(f, i, cell, prefix, row_begin);
    if (end == std::string_view::npos)
        return end;
    out += prefix;
    const bool follows = sheet.to_moved_sheet && moved.contains(cell.row, cell.column);
    out += std::to_string(follows ? cell.row + moved.rows : cell.row);
    // "A1:B2": the corner after the colon is on the same sheet.
    if (end < f.size() && f[end] == ':') {
        out += ':';
        return end + 1;
    }
    sheet.reset();
    return end;
}

// The function, defined name or sheet's name before "!" at f[i] copied; one past it.
std::size_t copy_name(std::string_view f, std::size_t i, const MovedCells& moved, SheetInScope& sheet, std::string& out)
{
    std::size_t k = i;
    if (f[k] == '$')
        ++k;
    while (k < f.size() && is_name_char(f[k]))
        ++k;
    out.append(f.substr(i, k - i));
    if (k < f.size() && f[k] == '!') {
        sheet.name(same_sheet_name(f.substr(i, k - i), moved.sheet));
        out += '!';
        k += 1;
    }
    return k;
}

}  // namespace

std::string follow_moved_cells(std::string_view f, const MovedCells& moved, bool on_moved_sheet)
{
    std::string out;
    out.reserve(f.size() + 4);
    SheetInScope sheet{on_moved_sheet, on_moved_sheet};
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '[') {
            // Text, or a structured reference: it names table columns, which move with their table;
            // or "[1]", the other workbook the sheet named next is in.
            const std::size_t end = c == '"' ? quoted_end(f, i) : bracketed_end(f, i);
            if (c == '[' && end - i > 2 && f.find_first_not_of("0123456789", i + 1) == end - 1)
                sheet.external = true;
            out.append(f.substr(i, end - i));
            i = end;
        } else if (c == '\'') {
            i = copy_quoted_name(f, i, moved, sheet, out);
        } else if ((i == 0 || !is_name_char(f[i - 1])) && starts_name(c)) {
            const std::size_t end = copy_reference(f, i, moved, sheet, out);
            i = end != std::string_view::npos ? end : copy_name(f, i, moved, sheet, out);
        } else {
            if (!sheet.qualified)
                sheet.to_moved_sheet = on_moved_sheet;
            sheet.external = false;
            out += c;
            ++i;
        }
    }
    return out;
}

std::string spliced(std::string_view xml, const std::vector<PartSplice>& splices)
{
    std::string out;
    std::uint64_t at = 0;
    for (const auto& s : splices) {
        out.append(xml.substr(at, s.begin - at));
        out += s.text;
        at = s.end;
    }
    out.append(xml.substr(at));
    return out;
}

}  // namespace xlsx
