#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "xlsx/cell_reference.h"

// What a formula never computed can show, judged without computing it. Not part of the
// library's interface.
namespace xlsx {

// Whether the cell at a reference of the formula's sheet shows something; nullopt where that
// cannot be told (a formula never computed, itself).
using ShowsAt = std::function<std::optional<bool>(const CellReference&)>;

// True when all `formula` (as written in <f>, without "=") can yield is an empty text: "" itself,
// or IF whose test compares one cell of the sheet with "" (X="", X<>"", LEN(X)=0) and whose branch
// that test takes is such a formula, as =IF(B5="","",TODAY()) with B5 empty. False for every
// other formula, and where a cell the test reads cannot be told.
bool yields_only_empty_text(std::string_view formula, const ShowsAt& shows);

}  // namespace xlsx
