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

}  // namespace xlsx
