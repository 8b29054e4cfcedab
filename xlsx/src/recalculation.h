#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a spreadsheet program needs to show results that count a change: a full calculation on
// opening, and no stale results kept for formulas that may read the changed cells. Not part of
// the library's interface.
namespace xlsx {

// The workbook part with its calculation properties asking for a full calculation on load.
std::string with_full_calculation_on_load(std::string_view workbook_xml, const std::string& part_name);

// The names the workbook part defines.
std::vector<std::string> defined_names_in(std::string_view workbook_xml, const std::string& part_name);

// Whether sheet part `xml` holds a formula at all; cheap, and may say yes for none.
bool may_hold_formulas(std::string_view xml);

// A formula of a sheet: its cell and its text (a shared formula's, moved to the cell).
struct SheetFormula {
    std::uint32_t row = 0, column = 0;
    std::string text;
};
// Throws xlsx::Error for malformed XML.
std::vector<SheetFormula> formulas_of(std::string_view xml, const std::string& part_name);

// The cells a formula of row `row` may read: ranges on its own sheet or a named one, or anything
// (`anywhere`) where it names a defined name, a table's columns beyond its own row, or reads
// cells it computes (INDIRECT, OFFSET). References into other workbooks are left out.
struct FormulaReads {
    struct Range {
        std::optional<std::string> sheet;  // its own sheet when none
        std::uint32_t first = 0, last = 0;                // rows
        std::uint32_t first_column = 0, last_column = 0;  // columns
    };
    std::vector<Range> ranges;
    bool anywhere = false;
};
FormulaReads reads_of(std::string_view formula, std::uint32_t row, const std::function<bool(std::string_view)>& is_name);

// Sheet part `xml` with the cached results of its formulas left out; nullopt when it has none.
// for the cells for which `drop(row, column)` holds.
std::optional<std::string> without_formula_results(std::string_view xml, const std::string& part_name,
                                                   const std::function<bool(std::uint32_t, std::uint32_t)>& drop);

}  // namespace xlsx
