#pragma once

#include <optional>
#include <string>

namespace xlsx {

// What sets one new workbook apart; the package around it (content types, relationships, the
// workbook part with its one sheet, active) is the same for every new workbook.
struct NewWorkbookParts {
    std::string sheet;                          // xl/worksheets/sheet1.xml
    std::optional<std::string> styles;          // xl/styles.xml; one plain cell style if absent
    std::optional<std::string> shared_strings;  // xl/sharedStrings.xml, when there is a table
};

// The bytes of a new package holding `parts`, with fixed timestamps.
std::string new_package(const NewWorkbookParts& parts);

}  // namespace xlsx
