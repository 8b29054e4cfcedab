#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell_reference.h"
#include "xlsx/cell_value.h"
#include "xlsx/sheet_layout.h"
#include "xlsx/worksheet.h"

namespace xlsx {

struct RowDetail;

// The sheet as loaded, as far as the editor reads it.
struct LoadedSheet {
    const std::string& part_name;
    std::string_view xml;
    const SheetLayout& layout;
    const CellSources& sources;
};

// Collects writes into a sheet as splices of its XML: each replaces a byte range of the sheet
// as loaded with new text, so everything the writes do not touch keeps its bytes. Not part of
// the library's interface.
class SheetEditor {
public:
    // See Worksheet::write_cells.
    void write_cells(const LoadedSheet& sheet, std::uint32_t row, const std::vector<CellWrite>& cells,
                     bool show_row = false);

    // See Worksheet::grow_filter_over.
    void grow_filter_over(std::string_view xml, const SheetLayout& layout, std::uint32_t row);

    bool changed() const { return !splices_.empty(); }
    bool removed_formula() const { return removed_formula_; }
    // `original` with every splice applied, as pieces to be joined in order; they point into
    // `original` and into this editor.
    std::vector<std::string_view> pieces(std::string_view original) const;

private:
    struct Splice {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::string text;
    };

    void write_into_row(const LoadedSheet& sheet, const RowElement& element, std::uint32_t row,
                        const std::vector<CellWrite>& sorted, bool show_row);
    void insert_row(const LoadedSheet& sheet, std::uint32_t row, const std::vector<CellWrite>& sorted);
    void promote_shared_formula(const LoadedSheet& sheet, const std::string& group, const std::string& formula,
                                const std::string& ref, std::uint32_t master_row, std::uint32_t master_column,
                                const std::set<std::uint32_t>& overwritten);
    void update_dimension(const SheetLayout& layout);

    std::vector<Splice> splices_;
    std::set<std::uint32_t> rows_written_;
    CellRange written_;  // every cell written
    bool removed_formula_ = false;
    std::optional<Splice> dimension_;  // the <dimension> element made anew for the written cells
};

}  // namespace xlsx
