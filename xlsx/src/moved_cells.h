#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet_layout.h"

// References that follow cells moved down a row, as a spreadsheet program keeps them when it
// inserts a row into a table above its totals row. Not part of the library's interface.
namespace xlsx {

// Cells of one row, in columns `first_column` to `last_column` of the sheet named `sheet`,
// moved down by `rows` rows (one for each row inserted above them).
struct MovedCells {
    std::string sheet;
    std::uint32_t row = 0;
    std::uint32_t first_column = 0, last_column = 0;
    std::uint32_t rows = 1;

    bool contains(std::uint32_t r, std::uint32_t c) const
    {
        return r == row && c >= first_column && c <= last_column;
    }
};

// Whether two sheet names name the same sheet: a spreadsheet program matches them regardless of
// case.
bool same_sheet_name(std::string_view a, std::string_view b);

// `formula` with each reference to a moved cell as many rows lower as the cells moved, relative and absolute alike;
// every other reference as written. A reference without a sheet's name is to the sheet the
// formula stands on, which is the moved cells' sheet when `on_moved_sheet`.
std::string follow_moved_cells(std::string_view formula, const MovedCells& moved, bool on_moved_sheet);

// A replacement of bytes [begin, end) of a part.
struct PartSplice {
    std::uint64_t begin = 0, end = 0;
    std::string text;
};

// The <f> elements of sheet part `xml` whose formulas refer to moved cells, made anew; cells
// for which `skip(row, column)` holds are left out. Throws xlsx::Error for malformed XML.
std::vector<PartSplice> formulas_following(std::string_view xml, const std::string& part_name, const MovedCells& moved,
                                           bool on_moved_sheet,
                                           const std::function<bool(std::uint32_t, std::uint32_t)>& skip = {});

// The workbook part with its defined names following the moved cells; nullopt when none refers
// to them.
std::optional<std::string> defined_names_following(std::string_view workbook_xml, const std::string& part_name,
                                                   const MovedCells& moved);

// The references outside cells of part `xml` that follow the moved cells: the ranges and
// formulas of conditional formats and data validations, hyperlinks, notes' cells, chart series.
// `on_moved_sheet` when the part belongs to the moved cells' sheet. Throws xlsx::Error for
// malformed XML.
std::vector<PartSplice> references_following(std::string_view xml, const std::string& part_name,
                                             const MovedCells& moved, bool on_moved_sheet);

// The notes' drawing of the moved cells' sheet with the shapes of notes on moved cells moved down
// with them; nullopt when none is on them.
std::optional<std::string> vml_anchors_following(std::string_view vml, const MovedCells& moved);

// `xml` with `splices` (in order, not overlapping) applied.
std::string spliced(std::string_view xml, const std::vector<PartSplice>& splices);

}  // namespace xlsx
