#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell_reference.h"
#include "cell_value.h"
#include "moved_cells.h"
#include "sheet_layout.h"
#include "xlsx/worksheet.h"

namespace xlsx {

struct CellSlot;
struct RowDetail;
class StyleBook;

// The sheet as loaded, as far as the editor reads it.
struct LoadedSheet {
    const std::string& part_name;
    std::string_view xml;
    const SheetLayout& layout;
    const CellSources& sources;
    StyleBook* style_book = nullptr;  // where writes asking for a number format find their styles
};

// How a new record's row is fitted in among the rows above it.
struct RowFit {
    bool show_row = false;  // a hidden row is shown
    // The row a new row takes its look from (0: none): a cell it creates takes the style of this
    // row's cell in its column, and the row this row's height.
    std::uint32_t model_row = 0;
    // Cells of the row that move down one row first (a table's totals), into the row below,
    // which holds nothing in their columns; the sheet's formulas follow them.
    std::optional<MovedCells> move_down;
};

// Collects writes into a sheet as splices of its XML: each replaces a byte range of the sheet
// as loaded with new text, so everything the writes do not touch keeps its bytes. Not part of
// the library's interface.
class SheetEditor {
public:
    // See Worksheet::write_cells and Worksheet::write_new_row.
    void write_cells(const LoadedSheet& sheet, std::uint32_t row, const std::vector<CellWrite>& cells,
                     const RowFit& fit = {});

    // See Worksheet::grow_filter_over.
    void grow_filter_over(std::string_view xml, const SheetLayout& layout, const std::vector<std::uint32_t>& rows);

    bool changed() const { return !splices_.empty(); }
    bool removed_formula() const { return removed_formula_; }
    // Every cell written, moved cells included; empty when none.
    const CellRange& written() const { return written_; }
    // The cells written with a formula and its result (row, column).
    const std::set<std::pair<std::uint32_t, std::uint32_t>>& written_with_results() const { return with_results_; }
    // `original` with every splice applied, as pieces to be joined in order; they point into
    // `original` and into this editor.
    std::vector<std::string_view> pieces(std::string_view original) const;

private:
    struct Splice {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::string text;
        // A row element put in: rows put in at the same place go in the order of their numbers.
        std::uint32_t row = 0;
    };

    // What a new row takes from its model row: each column's cell style, and the row's height.
    struct Model {
        std::map<std::uint32_t, std::string> styles;
        std::optional<std::string> height;
    };
    // The look each row written so far has now, for a new row below it that takes it as its model.
    std::map<std::uint32_t, Model> written_looks_;
    Model model_of(const LoadedSheet& sheet, std::uint32_t model_row) const;
    static std::string new_cell_style(const SheetLayout& layout, const std::optional<std::string>& row_style,
                                      const Model& model, std::uint32_t column);

    // A cell written over that held a shared formula, which the cells sharing it still need.
    struct SharedMaster {
        std::string group, formula, ref;
        std::uint32_t column;
    };
    // Cells' elements with their columns.
    using ColumnTexts = std::vector<std::pair<std::uint32_t, std::string>>;

    void write_into_row(const LoadedSheet& sheet, const RowElement& element, std::uint32_t row,
                        const std::vector<CellWrite>& sorted, const RowFit& fit, const Model& model);
    void overwrite_cell(std::uint64_t base, const CellSlot& slot, std::string cell, bool formula_lost,
                        std::vector<SharedMaster>& masters);
    void splice_row(std::uint64_t base, std::string_view start_tag, bool has_end_tag, std::string new_start,
                    std::map<std::uint64_t, std::string>&& inserts);
    void insert_row(const LoadedSheet& sheet, std::uint32_t row, const std::vector<CellWrite>& sorted, const Model& model);
    // Moves the cells `fit.move_down` names from `detail` (row `row`, at `base`) into the row below.
    void move_cells_down(const LoadedSheet& sheet, const RowDetail& detail, std::uint64_t base, std::uint32_t row,
                         const std::vector<CellWrite>& sorted, const MovedCells& moved);
    ColumnTexts take_moved_cells(const LoadedSheet& sheet, const RowDetail& detail, std::uint64_t base, std::uint32_t row,
                                 const std::vector<CellWrite>& sorted, const MovedCells& moved);
    void put_into_row_below(const LoadedSheet& sheet, const RowDetail& detail, const RowElement& below,
                            const ColumnTexts& cells);
    void put_as_row_below(const LoadedSheet& sheet, const RowDetail& detail, std::uint64_t base, std::uint32_t row,
                          std::uint32_t rows, const ColumnTexts& cells);
    void promote_shared_formula(const LoadedSheet& sheet, const std::string& group, const std::string& formula,
                                const std::string& ref, std::uint32_t master_row, std::uint32_t master_column,
                                const std::set<std::uint32_t>& overwritten);
    void update_dimension(const SheetLayout& layout);

    std::vector<Splice> splices_;
    std::set<std::uint32_t> rows_written_;
    CellRange written_;  // every cell written
    std::set<std::pair<std::uint32_t, std::uint32_t>> with_results_;
    bool removed_formula_ = false;
    std::optional<Splice> dimension_;  // the <dimension> element made anew for the written cells
};

}  // namespace xlsx
