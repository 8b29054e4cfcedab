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

    // The number format of cell style `index`; nullptr for General and for an unknown style.
    const NumberFormat* format_of(std::uint32_t index) const
    {
        return index < xf_formats_.size() && xf_formats_[index] >= 0
                   ? &formats_[static_cast<std::size_t>(xf_formats_[index])]
                   : nullptr;
    }

    // The number format id of cell style `index`; 0 (General) for an unknown style.
    std::uint32_t format_id_of(std::uint32_t index) const
    {
        return index < xf_format_ids_.size() ? xf_format_ids_[index] : 0;
    }

private:
    std::vector<std::uint32_t> xf_format_ids_;  // per <xf>: its numFmtId
    std::vector<NumberKind> kinds_;  // one per <xf> of <cellXfs>
    std::vector<NumberFormat> formats_;   // each format in use other than General, parsed once
    std::vector<std::int32_t> xf_formats_;  // per <xf>: its index in formats_, or -1 for General
};

}  // namespace xlsx
