#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "store/store_error.h"
#include "xlsx/workbook.h"

namespace store {

// The data file, relative to the current working directory at each access.
inline constexpr const char* EXCEL_FILE = "data.xlsx";

// Row 1 of the data file; also the form's labels.
inline const std::array<std::string, 7> HEADER_ROW = {"日付", "ID", "氏名", "都道府県", "市町村", "性別", "電話番号"};

// One data row in column order A to G: date, id_no, name, prefecture, city, gender, phone.
// id_no holds the ID's decimal digits and is written as a number; the rest are texts.
using record = std::array<std::string, 7>;

// Column B holds the ID.
inline constexpr std::size_t id_column_index = 1;

// Creates the data file holding only the header row if nothing of that name exists.
void ensure_data_file();

// Loads the data file afresh. Throws StoreError.
xlsx::Workbook load();

// Adds `r` as a new row directly below the last row in use.
void append(xlsx::Workbook& workbook, const record& r);

// Writes the workbook back over the data file, crash-safely. Throws StoreError.
void save(const xlsx::Workbook& workbook);

// Draws uniformly among the IDs 100-999 that no row of the sheet carries in column B.
// Throws NoFreeId when all are taken.
int generate_id(const xlsx::Workbook& workbook);

// A cell's value as text; "None" for a cell without a value.
std::string cell_text(const xlsx::Cell& cell);

// True when `text` is not empty and every character has Numeric_Type Decimal or Digit.
bool is_id_text(std::string_view text);

// The cells A to G of the first row whose column-B text equals `search_id`; nullopt when no
// row matches. A cell without a value is nullopt.
using found_record = std::array<std::optional<std::string>, 7>;
std::optional<found_record> find_record(const xlsx::Workbook& workbook, std::string_view search_id);

// Overwrites the six non-ID cells of the first row whose ID matches `search_id` with the
// texts of `fields` (fields[1] is ignored). Returns false when no row matches.
bool update_record(xlsx::Workbook& workbook, std::string_view search_id, const record& fields);

// Every row from row 1 to the last row in use, columns A to the last column in use, rendered
// with cell_text, tab between cells and a line feed after each row.
std::string list_all(const xlsx::Workbook& workbook);

}  // namespace store
