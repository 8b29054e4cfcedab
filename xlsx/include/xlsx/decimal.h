#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace xlsx {

// Decimal digits and nothing else (no sign, no spaces), as a value that fits 32 bits; nullopt
// otherwise. The one reader of counts, indexes and row numbers written in the workbook's parts.
inline std::optional<std::uint32_t> parse_decimal(std::string_view text)
{
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace xlsx
