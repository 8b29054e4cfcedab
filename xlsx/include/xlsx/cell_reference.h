#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

inline constexpr std::uint32_t max_rows = 1048576;
inline constexpr std::uint32_t max_columns = 16384;  // column XFD

// A cell position, both 1-based.
struct CellReference {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// "B12" -> {12, 2}; also accepts "$B$12". nullopt if malformed or beyond XFD1048576.
std::optional<CellReference> parse_cell_reference(std::string_view text);
// The column letters alone ("B" -> 2), or nullopt.
std::optional<std::uint32_t> parse_column_letters(std::string_view letters);
std::string column_letters(std::uint32_t column);
std::string cell_name(std::uint32_t row, std::uint32_t column);

// The smallest rectangle of cells holding every cell added to it; empty until one is.
struct CellRange {
    std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;

    bool empty() const { return first_row == 0; }
    void add(std::uint32_t row, std::uint32_t column);
    // "B2:D5", or "B2" for a single cell. Not for an empty range.
    std::string ref() const;
};

// "B2:D5" or "B2" -> that range (its corners in either order); nullopt if malformed.
std::optional<CellRange> parse_range(std::string_view ref);

}  // namespace xlsx
