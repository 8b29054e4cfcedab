#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell_value.h"
#include "xlsx/sheet_layout.h"

// One row element read again in detail, for the editor to change it. Not part of the
// library's interface.
namespace xlsx {

// A cell of the row as found in its row element.
struct CellSlot {
    std::uint32_t column = 0;
    ByteRange element;  // relative to the row element
    std::optional<std::string> style;
    bool has_formula = false;
    ByteRange formula;  // the <f> element, relative to the row element
    std::string formula_type;
    std::optional<std::string> formula_group;  // si
    std::optional<std::string> formula_ref;
    std::string formula_text;
};

struct RowDetail {
    std::uint64_t start_tag_length = 0;  // the <row ...> tag as written
    std::optional<ByteRange> end_tag;     // </row>, relative to the row element; absent for <row/>
    std::optional<std::string> style;     // s, when customFormat is set
    std::optional<std::string> spans;
    std::vector<CellSlot> cells;  // document order
};

// Reads `element` of `sheet_xml`. Its cells' values are read as well, so that a damaged cell
// refuses a change to its row as it refuses a scan reading it. Throws xlsx::Error.
RowDetail read_row_detail(std::string_view sheet_xml, const RowElement& element, const std::string& part_name,
                          const CellSources& sources);

}  // namespace xlsx
