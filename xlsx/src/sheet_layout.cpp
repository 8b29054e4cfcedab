#include "sheet_layout.h"

namespace xlsx {

const RowElement* SheetLayout::find_row(std::uint32_t number) const
{
    for (const auto& r : rows) {
        if (r.number == number)
            return &r;
    }
    return nullptr;
}

std::string SheetLayout::style_for_new_cell(const std::optional<std::string>& row_style, std::uint32_t column) const
{
    if (row_style)
        return *row_style;
    for (const auto& [span, style] : column_styles) {
        if (column >= span.first && column <= span.second)
            return style;
    }
    return {};
}

}  // namespace xlsx
