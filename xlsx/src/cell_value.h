#pragma once

#include <cstdint>
#include <string>

#include "cell_markup.h"
#include "xlsx/worksheet.h"

namespace xlsx {

class SharedStrings;
class Styles;

// What a cell's value may draw on beyond its own markup.
struct CellSources {
    const SharedStrings* strings = nullptr;
    const Styles* styles = nullptr;
    bool date1904 = false;
};

// A cell's place, to name it in messages ("xl/worksheets/sheet1.xml B3").
struct CellPlace {
    const std::string& part_name;
    std::uint32_t row = 0;
    std::uint32_t column = 0;

    std::string describe() const;
};

// Whether the cell holds a value or a formula, read from its markup alone; a styled empty
// cell does not.
bool holds_value_or_formula(const CellMarkup& markup);

// Whether a formula's result was computed and written with it: a <v> that holds one (an empty
// <v> of a number, as scripts write, does not).
bool has_cached_result(const CellMarkup& markup);

// Whether the cell shows something, read from its markup alone: not an empty text, and not a
// formula whose cached result is an empty text. A formula without a cached result shows (its
// result is not known), and so does a shared string: the tables spreadsheet programs write
// hold no empty texts, and looking would cost reading the whole table.
bool shows_something(const CellMarkup& markup);

// Sets `cell`'s kind, text, number and number kind from its markup. Throws xlsx::Error naming
// `place` for a value that cannot be read: a shared string that does not exist, a number that
// is not one, an unknown type.
void read_cell_value(const CellMarkup& markup, const CellSources& sources, const CellPlace& place, Cell& cell);

// For a cell whose value is left unread: a shared-string index past the table still refuses
// the sheet, as such a file is damaged whichever cells an action happens to read.
void check_shared_string(const CellMarkup& markup, const SharedStrings& strings, const CellPlace& place);

}  // namespace xlsx
