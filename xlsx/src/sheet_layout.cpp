/*
 * Looks up rows and default cell styles in a scanned sheet layout, by binary search over the rows
 * when their order permits it.
 */
#include "sheet_layout.h"

#include <algorithm>

namespace xlsx {

const RowElement* SheetLayout::find_row(std::uint32_t number) const
{
    // Binary search needs ascending, unrepeated numbers; otherwise the first match in sheet order
    // is returned.
    if (out_of_order.empty()) {
        const auto at = std::lower_bound(rows.begin(), rows.end(), number,
                                         [](const RowElement& r, std::uint32_t n) { return r.number < n; });
        return at != rows.end() && at->number == number ? &*at : nullptr;
    }
    for (const auto& r : rows) {
        if (r.number == number)
            return &r;
    }
    return nullptr;
}

const RowElement* SheetLayout::row_after(std::uint32_t number) const
{
    // In a sheet out of order this finds the first greater number as written: after 2, rows 5, 3
    // give 5.
    const auto after = [&](const RowElement& r) { return r.number > number; };
    const auto at = out_of_order.empty()
                        ? std::upper_bound(rows.begin(), rows.end(), number,
                                           [](std::uint32_t n, const RowElement& r) { return n < r.number; })
                        : std::find_if(rows.begin(), rows.end(), after);
    return at != rows.end() ? &*at : nullptr;
}

std::string SheetLayout::style_for_new_cell(const std::optional<std::string>& row_style, std::uint32_t column) const
{
    // A row style that is present wins even when empty.
    if (row_style)
        return *row_style;
    for (const auto& [span, style] : column_styles) {
        if (column >= span.first && column <= span.second)
            return style;
    }
    return {};
}

}  // namespace xlsx
