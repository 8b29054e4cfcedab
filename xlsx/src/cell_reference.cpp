/*
 * Converts between cell names such as "AB12" and row and column numbers counted from 1, and
 * between ranges and their "A1:C5" form. The parsers build on each other, from column letters to
 * cell to range, and return nullopt for text that names no place on the sheet. The writers do no
 * such check and expect numbers from 1 up.
 */
#include "xlsx/cell_reference.h"

#include <algorithm>

#include "xlsx/decimal.h"

namespace xlsx {

std::optional<std::uint32_t> parse_column_letters(std::string_view letters)
{
    // Three letters at most also keeps the sum below far from overflow.
    if (letters.empty() || letters.size() > 3)
        return std::nullopt;
    std::uint32_t column = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return std::nullopt;
        // Letters are digits 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28.
        column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    if (column > max_columns)
        return std::nullopt;
    return column;
}

std::optional<CellReference> parse_cell_reference(std::string_view text)
{
    // The usual form first, read in one pass: capital letters, then digits without a leading 0.
    if (text.size() >= 2 && text.size() <= 10) {
        // At most 10 characters with a letter first leave 9 digits, so `row` cannot overflow. Text
        // that fails here is not refused yet: the general reading below, which also takes "$" and
        // small letters, decides.
        std::size_t i = 0;
        std::uint32_t column = 0;
        while (i < text.size() && i < 3 && text[i] >= 'A' && text[i] <= 'Z')
            column = column * 26 + static_cast<std::uint32_t>(text[i++] - 'A' + 1);
        if (i > 0 && i < text.size() && text[i] >= '1' && text[i] <= '9') {
            std::uint32_t row = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                row = row * 10 + static_cast<std::uint32_t>(text[i++] - '0');
            if (i == text.size() && row <= max_rows && column <= max_columns)
                return CellReference{row, column};
        }
    }
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    std::size_t letters_begin = i;
    while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')))
        ++i;
    auto column = parse_column_letters(text.substr(letters_begin, i - letters_begin));
    if (!column)
        return std::nullopt;
    if (i < text.size() && text[i] == '$')
        ++i;
    // The end test must come first, as it guards text[i]. Refusing a leading 0 rules out row 0 as
    // well as "A01".
    if (i == text.size() || text[i] == '0')
        return std::nullopt;
    auto row = parse_decimal(text.substr(i));
    if (!row || *row > max_rows)
        return std::nullopt;
    return CellReference{*row, *column};
}

std::string column_letters(std::uint32_t column)
{
    std::string letters;
    while (column > 0) {
        // Shifts the digits 1 to 26 to 0 to 25: 28 becomes 27, giving 'B' and leaving 1, which
        // gives 'A', so "AB". Column 0 yields no letters.
        --column;
        letters.insert(letters.begin(), static_cast<char>('A' + column % 26));
        column /= 26;
    }
    return letters;
}

std::string cell_name(std::uint32_t row, std::uint32_t column)
{
    return column_letters(column) + std::to_string(row);
}

void CellRange::add(std::uint32_t row, std::uint32_t column)
{
    // The first cell sets both corners; later ones only widen the range.
    if (empty()) {
        first_row = last_row = row;
        first_column = last_column = column;
        return;
    }
    first_row = std::min(first_row, row);
    last_row = std::max(last_row, row);
    first_column = std::min(first_column, column);
    last_column = std::max(last_column, column);
}

std::string CellRange::ref() const
{
    std::string first = cell_name(first_row, first_column);
    if (first_row == last_row && first_column == last_column)
        return first;
    return first + ":" + cell_name(last_row, last_column);
}

std::optional<CellRange> parse_range(std::string_view ref)
{
    auto colon = ref.find(':');
    auto a = parse_cell_reference(ref.substr(0, colon));
    // Without a colon the one cell is both corners; "A1:" fails, as its second half is empty.
    auto b = colon == std::string_view::npos ? a : parse_cell_reference(ref.substr(colon + 1));
    if (!a || !b)
        return std::nullopt;
    CellRange range;
    // Adding both corners puts them in order, so "C5:A1" reads as A1:C5.
    range.add(a->row, a->column);
    range.add(b->row, b->column);
    return range;
}

}  // namespace xlsx
