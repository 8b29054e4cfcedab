#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/number_format.h"

namespace xlsx {

// The part of styles.xml that matters for reading values: the number format of each cell style.
class Styles {
public:
    // Parses a styles part; throws xlsx::Error on malformed XML.
    static Styles parse(std::string_view xml, const std::string& part_name);

    // The kind of number format of cell style `index` (a cell's s attribute); plain if unknown.
    NumberKind kind_of(std::uint32_t index) const
    {
        return index < kinds_.size() ? kinds_[index] : NumberKind::plain;
    }

private:
    std::vector<NumberKind> kinds_;  // one per <xf> of <cellXfs>
};

}  // namespace xlsx
