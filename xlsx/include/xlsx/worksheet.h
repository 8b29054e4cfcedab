#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/cell_reference.h"
#include "xlsx/number_format.h"

namespace xlsx {

class Package;
class SharedStrings;
class Styles;
class SheetReader;
class SheetEditor;
struct SheetLayout;

enum class CellKind { none, number, text, boolean, error, iso_date };

// One cell as read from the sheet, with what is needed to render its value.
struct Cell {
    std::uint32_t column = 0;
    CellKind kind = CellKind::none;
    std::string text;     // text value, error code ("#N/A") or ISO date
    double number = 0;    // number value; 1 or 0 for a boolean
    NumberKind number_kind = NumberKind::plain;  // from the cell's style
    const NumberFormat* format = nullptr;  // the style's number format; nullptr for General
    bool date1904 = false;
    // The cell holds a value or a formula; a styled empty cell does not. Known even for a cell
    // whose value a scan was told to leave unread.
    bool used = false;
    // The cell shows something: a value other than an empty text, or a formula whose result is
    // not an empty text (or is not known). Rows and columns are in use by such cells alone.
    bool shows = false;

    bool has_value() const { return kind != CellKind::none; }
    bool in_use() const { return shows; }
};

struct Row {
    std::uint32_t number = 0;
    std::vector<Cell> cells;  // document order, styled empty cells included

    const Cell* find(std::uint32_t column) const;
    // Reads the values a scan left unread (see ColumnsToRead). Only during the visit.
    void read_values();

private:
    friend class SheetReader;
    const SheetReader* reader_ = nullptr;  // the scan visiting this row
};

// Which cells a scan reads the values of. The others come without their values; their
// in_use() still holds.
class ColumnsToRead {
public:
    static constexpr ColumnsToRead all() { return {1, std::numeric_limits<std::uint32_t>::max()}; }
    static constexpr ColumnsToRead only(std::uint32_t column) { return {column, column}; }
    // The sheet's layout alone.
    static constexpr ColumnsToRead none() { return {1, 0}; }

    bool includes(std::uint32_t column) const { return column >= first_ && column <= last_; }

private:
    constexpr ColumnsToRead(std::uint32_t first, std::uint32_t last) : first_(first), last_(last) {}
    std::uint32_t first_, last_;
};

// A value to put into a cell.
struct CellWrite {
    // A formula is written without a result, for the spreadsheet program to compute.
    enum class Kind { text, number, formula, array_formula };
    std::uint32_t column = 0;
    Kind kind = Kind::text;
    std::string value;  // the text, a number's decimal digits, or the formula without "="
};

// Columns `first` to `last`.
struct ColumnSpan {
    std::uint32_t first = 0, last = 0;
};

// The active worksheet of a loaded workbook. Reads stream over the sheet XML; writes are
// collected as edits of that XML and applied when the workbook is saved, so everything the
// edits do not touch keeps its bytes. Scans always see the sheet as it was loaded.
class Worksheet {
public:
    // The sheet in `part_name` of `package`, which must outlive it; nothing is read yet.
    Worksheet(const Package& package, std::string part_name, const SharedStrings& strings, const Styles& styles,
              bool date1904);
    ~Worksheet();
    Worksheet(Worksheet&&) noexcept;
    Worksheet& operator=(Worksheet&&) noexcept;

    // Visits the rows in sheet order until `visit` returns false, reading the sheet no further
    // than that. Returns true when every row was visited. Only the cells of `columns` come with
    // their values. Throws xlsx::Error for malformed XML or cell data.
    bool scan(const std::function<bool(Row&)>& visit, ColumnsToRead columns = ColumnsToRead::all()) const;
    // The same for a visitor that stops within the first rows: the sheet is read in small pieces
    // at first, so that a look at row 1 inflates little more than row 1.
    bool scan_start(const std::function<bool(Row&)>& visit) const;

    // The last row and column with a cell that shows something (Cell::in_use); 0 when the sheet
    // has none.
    std::uint32_t last_row_in_use() const;
    std::uint32_t last_column_in_use() const;
    // The last row with a cell in columns `first` to `last` that shows something, an empty
    // shared string counting as showing nothing; 0 when there is none.
    std::uint32_t last_row_showing(std::uint32_t first, std::uint32_t last) const;
    // Whether a cell of `row` in `columns` shows something, as last_row_showing judges it.
    bool shows_in_row(std::uint32_t row, ColumnSpan columns) const;

    // Writes values into cells of one row. An existing cell keeps its style and loses its
    // formula; a missing cell or row is created in place.
    // `show_row` makes a hidden row visible.
    void write_cells(std::uint32_t row, const std::vector<CellWrite>& cells, bool show_row = false);
    // Writes a new record's row as write_cells does (a hidden row is shown), fitted in among the
    // rows above as a spreadsheet program fits a row typed there: a cell it creates takes the
    // style of the cell of `model_row` (0: none) in its column, and the row that row's height.
    // With `totals`, the cells of `row` in those columns (a table's totals row) first move down
    // one row, and every formula of the sheet that refers to them follows (see can_move_down);
    // `sheet_name` is the sheet's, as formulas may name it.
    void write_new_row(std::uint32_t row, const std::vector<CellWrite>& cells, std::uint32_t model_row,
                       const std::optional<ColumnSpan>& totals = std::nullopt, const std::string& sheet_name = {});
    // Whether the cells of `row` in `columns` can move down one row: no merged range and no shared
    // or array formula among them, and no cell in those columns of the row below.
    bool can_move_down(std::uint32_t row, ColumnSpan columns) const;
    // The last row of a merged range that covers a cell of `row` in `columns`; nullopt for none.
    std::optional<std::uint32_t> merge_across(std::uint32_t row, ColumnSpan columns) const;

    // Grows the sheet's AutoFilter over `row` when it ends on the row above and its columns
    // overlap columns `first` to `last`.
    void grow_filter_over(std::uint32_t row, std::uint32_t first, std::uint32_t last);

    bool changed() const;
    // True when a write replaced a formula (calculation chains must then be dropped).
    bool removed_formula() const;
    // The range of every cell written or moved; empty when none.
    CellRange changed_cells() const;
    const std::string& part_name() const { return part_name_; }
    // The sheet XML with every write applied, as pieces to be joined in order; they point into
    // this sheet and stay valid while it is unchanged.
    std::vector<std::string_view> edited_pieces() const;

private:
    bool scan_in_pieces(const std::function<bool(Row&)>& visit, ColumnsToRead columns, std::size_t first_piece) const;
    // The sheet XML as loaded.
    const std::string& original_xml() const;
    const SheetLayout& layout() const;

    const Package* package_;
    std::string part_name_;
    mutable std::string xml_;
    mutable bool xml_loaded_ = false;
    const SharedStrings* strings_;
    const Styles* styles_;
    bool date1904_;
    mutable std::unique_ptr<SheetLayout> layout_;
    std::unique_ptr<SheetEditor> editor_;
};

}  // namespace xlsx
