/*
 * Converts between cell names such as "B12" and 1-based row and column numbers. Parsing reports
 * bad input as nullopt, while the functions that build names check no limits.
 */
#include "xlsx/cell_reference.h"

namespace xlsx {

std::optional<std::uint32_t> parse_column_letters(std::string_view letters)
{
    if (letters.empty() || letters.size() > 3)
        return std::nullopt;
    std::uint32_t column = 0;
    for (char c : letters) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return std::nullopt;
        // Letters count from 1, with no zero digit: "AB" is 1 * 26 + 2 = 28.
        column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    // Three letters reach 18278 ("ZZZ"), so the length check alone would let "XFE" through.
    if (column > max_columns)
        return std::nullopt;
    return column;
}

std::optional<CellReference> parse_cell_reference(std::string_view text)
{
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
    // Refuses a missing row, row 0 and leading zeros such as "B02".
    if (i == text.size() || text[i] == '0')
        return std::nullopt;
    std::uint64_t row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checked at each digit, so a long run of digits can't overflow row.
        if (row > max_rows)
            return std::nullopt;
    }
    return CellReference{static_cast<std::uint32_t>(row), *column};
}

std::string column_letters(std::uint32_t column)
{
    std::string letters;
    while (column > 0) {
        // Shifts to 0-based for the remainder: 28 gives 27, so 'B', then 1 gives 0, so 'A'. Column
        // 0 yields an empty string.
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

}  // namespace xlsx
