#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
class StyleBook;
struct SheetLayout;
class Workbook;

enum class CellKind { none, number, text, boolean, error, iso_date };

// One cell as read from the sheet, with what is needed to render its value.
struct Cell {
    std::uint32_t column = 0;
    CellKind kind = CellKind::none;
    std::string text;     // text value, error code ("#N/A") or ISO date
    double number = 0;    // number value; 1 or 0 for a boolean
    NumberKind number_kind = NumberKind::plain;  // from the cell's style
    const NumberFormat* format = nullptr;  // the style's number format; nullptr for General
    std::uint32_t format_id = 0;           // that format's id in the workbook; 0 for General
    bool date1904 = false;
    // The cell holds a formula; its value is the formula's result as last computed.
    bool formula = false;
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

// A number format as a workbook's cell styles name it: by its id, and by the code that id
// stands for there ("General" for 0; a built-in id's code as builtin_format_code gives it).
struct NumberFormatName {
    std::uint32_t id = 0;
    std::string code = "General";

    bool operator==(const NumberFormatName&) const = default;
};

// The number format a read cell shows its value through: General when it has none.
NumberFormatName number_format_of(const Cell& cell);

// A value to put into a cell.
struct CellWrite {
    // A formula is written without a result, for the spreadsheet program to compute, unless
    // `result` gives the one computed where it was taken from.
    enum class Kind { text, number, formula, array_formula, boolean };
    std::uint32_t column = 0;
    Kind kind = Kind::text;
    std::string value;  // the text, a number's decimal digits, "1" or "0", or the formula without "="
    // For a number or a formula: the number format to show it through. The cell keeps the style
    // it gets otherwise (its own, or the one a new row's cell takes) when that style has this
    // format; else it takes a style like that one with this format, added to the workbook's
    // styles unless one is there. None: the style it gets otherwise, whatever its format.
    std::optional<NumberFormatName> format = std::nullopt;
    // A formula's result: a text, a number's digits, a boolean's "1"/"0" or an error code.
    struct Result {
        CellKind kind = CellKind::number;
        std::string value;
    };
    std::optional<Result> result = std::nullopt;
    // For a formula taken from another row: that row. Its relative references move with it, as
    // those of a formula copied from there do.
    std::uint32_t formula_row = 0;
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

    // The formulas of the cells of `row` that hold one, by column, as each cell reads it: a cell
    // sharing another's formula gets that formula moved to its own place. Without "=".
    std::map<std::uint32_t, std::string> formulas_in_row(std::uint32_t row) const;

    // Writes values into cells of one row. An existing cell keeps its style (see
    // CellWrite::format) and loses its formula; a missing cell or row is created in place.
    // `show_row` makes a hidden row visible.
    void write_cells(std::uint32_t row, const std::vector<CellWrite>& cells, bool show_row = false);
    // Writes a new record's row as write_cells does (a hidden row is shown), fitted in among the
    // rows above as a spreadsheet program fits a row typed there: a cell it creates takes the
    // style of the cell of `model_row` (0: none) in its column, and the row that row's height.
    // With `totals`, the cells of `row` in those columns (a table's totals row) first move down
    // `totals_rows` rows (one for each new row written in the rows they leave), and every formula
    // of the sheet that refers to them follows (see can_move_down); `sheet_name` is the sheet's,
    // as formulas may name it. A model row written since the load lends the look it was given.
    void write_new_row(std::uint32_t row, const std::vector<CellWrite>& cells, std::uint32_t model_row,
                       const std::optional<ColumnSpan>& totals = std::nullopt, const std::string& sheet_name = {},
                       std::uint32_t totals_rows = 1);
    // Whether the cells of `row` in `columns` can move down one row: no merged range and no shared
    // or array formula among them, and no cell in those columns of the row below.
    bool can_move_down(std::uint32_t row, ColumnSpan columns) const;
    // Whether `row` holds no cell in `columns`, not even an empty one, and no merged range covers
    // any of them.
    bool row_free(std::uint32_t row, ColumnSpan columns) const;
    // The last row of a merged range that covers a cell of `row` in `columns`; nullopt for none.
    std::optional<std::uint32_t> merge_across(std::uint32_t row, ColumnSpan columns) const;

    // Grows the sheet's AutoFilter over each of `rows` (ascending) that comes right below it, when
    // its columns overlap columns `first` to `last`.
    void grow_filter_over(const std::vector<std::uint32_t>& rows, std::uint32_t first, std::uint32_t last);

    bool changed() const;
    // True when a write replaced a formula (calculation chains must then be dropped).
    bool removed_formula() const;
    // The range of every cell written or moved; empty when none.
    CellRange changed_cells() const;
    // The cells written with a formula and the result it had where it was taken from (row,
    // column): that result stands until the spreadsheet program computes the formula anew.
    std::set<std::pair<std::uint32_t, std::uint32_t>> cells_with_results() const;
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
    // The workbook's cell styles, for writes that ask for a number format; none for a sheet of a
    // workbook without styles, whose writes keep the styles they get. Set by the workbook.
    friend class Workbook;
    StyleBook* style_book_ = nullptr;
    // Shared formulas by their group: the cell that holds the formula, found once when needed.
    struct SharedFormula {
        std::uint32_t row = 0, column = 0;
        std::string text;
    };
    mutable std::unique_ptr<std::map<std::string, SharedFormula>> shared_formulas_;
};

}  // namespace xlsx
