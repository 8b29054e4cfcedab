#pragma once

#include <string>

namespace bench {

// A workbook of `records` rows below the header, laid out like data.xlsx but written the way
// spreadsheet programs write it: texts in the shared-string table, a date style, a theme-less
// styles part. IDs cycle through 100-998, so 999 stays free for a registration; without
// `with_ids`, the rows have none (column B is left empty).
std::string make_workbook(int records, bool with_ids = true);

// A workbook of `rows` rows by `columns` columns, every cell filled: row 1 titles the columns,
// the others alternate numbers and short texts from the shared-string table. What the listing
// is measured on for wide and tall sheets of the same number of cells.
std::string make_wide_workbook(int rows, int columns);

// The uncompressed sheet XML of that workbook.
std::string sheet_xml(const std::string& workbook_bytes);

// The sheet part's data as stored in that workbook: raw deflate.
std::string stored_sheet(const std::string& workbook_bytes);

}  // namespace bench
