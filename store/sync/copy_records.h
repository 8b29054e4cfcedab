#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "store/record.h"
#include "xlsx/workbook.h"

// The records of a register or of a conflict copy as a merge reads them, and the cells a copy's
// record is written into the file with.
namespace store {

// A record as found in a sheet: its row, its cells as text (empty where there is no value) and
// its ID as a typed ID would match it; for a copy's record, also each cell as it is to be written
// into the file (none where it holds nothing).
struct SheetRecord {
    std::uint32_t row = 0;
    record texts;
    std::string id_key;
    std::array<std::optional<xlsx::CellWrite>, std::tuple_size_v<record>> cells;
    // For a record the merge adds: its place among the rows added at the end.
    std::optional<std::size_t> added;
};

// The records of the active sheet: every row that shows something in columns A to G, the header
// row aside. `with_cells`: each with the writes of its cells. Throws StoreError.
std::vector<SheetRecord> records_of(const xlsx::Workbook& workbook, bool with_cells = false);

// The ID `key` stands for, where it is one a registration could draw.
std::optional<int> id_of(const std::string& key);

// A copy's cell as written into a workbook that cannot take a number format: a number or
// formula shown through one, as the text it showed.
xlsx::CellWrite fitted(const xlsx::CellWrite& w, const std::string& shown, bool keeps_formats);

// The cells of a record added from a copy: the ID as a number where it is one, as the program
// writes IDs; every other value as the copy holds it (a number or a date as a number through its
// format, a formula with its result), or as the text it showed.
std::vector<xlsx::CellWrite> cells_for(const SheetRecord& r, bool keeps_formats);

}  // namespace store
