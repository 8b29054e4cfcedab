#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_error.h"

// The record store: the data file and the records in it. Each function is one whole action on
// the file: it loads the file afresh and, for a change, saves it before returning. Failures are
// thrown as StoreError, which names the step that failed.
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

// The IDs a registration may draw.
inline constexpr int FIRST_ID = 100;
inline constexpr int LAST_ID = 999;

// Creates the data file holding only the header row if nothing of that name exists.
void ensure_data_file();

// Whether row 1 of the data file's active sheet holds HEADER_ROW in columns A to G, as every
// register this program made does; other columns are not looked at. Reads no further than row 1.
bool starts_with_header_row();

// True when `text` is not empty and every character has Numeric_Type Decimal or Digit.
bool is_id_text(std::string_view text);

// Asked before a change is saved while a spreadsheet program has the data file open, with the
// name of whoever has it open (empty when unknown); returns whether to save all the same. It is
// called while the store holds no lock, so it may take the user's time.
using ConfirmSave = std::function<bool(const std::string& holder)>;

// Stores `fields` as a new row below the last row in use, under an ID that no row carries yet
// (fields[1] is ignored); returns that ID, or nullopt when `confirm` said not to save.
std::optional<int> register_record(const record& fields, const ConfirmSave& confirm);
// The same, saving without asking.
int register_record(const record& fields);

// The cells A to G of the first row whose column-B text equals `search_id`, rendered as text;
// nullopt when no row matches. A cell without a value is nullopt. Digits of any script in
// either compare as the ASCII digit of the same value; nothing else is folded.
using found_record = std::array<std::optional<std::string>, 7>;
std::optional<found_record> find_record(std::string_view search_id);

// Overwrites the non-ID cells of the first data row whose ID matches `search_id` with the texts
// of `fields` (fields[1] is ignored) and saves. A field that reads exactly as the search shows
// its cell (empty for a cell without a value) leaves that cell untouched. Writes nothing when no
// row matches or when `confirm` said not to save.
enum class UpdateResult { updated, no_match, not_saved };
UpdateResult update_record(std::string_view search_id, const record& fields, const ConfirmSave& confirm);
// The same, saving without asking; false when no row matches.
bool update_record(std::string_view search_id, const record& fields);

// What a search showed of a record, kept as the base of a later update of it: the ID typed for
// the search and the seven texts it showed (empty for a cell without a value).
struct update_base {
    std::string search_id;
    record shown;
};

// A field changed both by the user and elsewhere since the search: the texts the search showed,
// the file holds now and the user typed.
struct field_conflict {
    std::size_t column = 0;  // index into record
    std::string searched;
    std::string current;
    std::string typed;
};

// Asked before an update overwrites cells changed elsewhere since the search, with each such
// field; returns whether to overwrite them. Called while the store holds no lock.
using ConfirmOverwrite = std::function<bool(const std::vector<field_conflict>& conflicts)>;

// The update measured against what the search showed. When `base` was searched by an ID that
// reads as `search_id`, a field that reads as its base leaves its cell untouched whatever the
// cell holds now, and a field that differs is written; where the cell no longer reads as its base
// either, `confirm_overwrite` is asked first, and nothing is saved unless it says yes (no callback:
// overwrite). A field that reads as its cell already is not written. Without such a base, as
// update_record above.
UpdateResult update_record(std::string_view search_id, const record& fields, const std::optional<update_base>& base,
                           const ConfirmSave& confirm, const ConfirmOverwrite& confirm_overwrite);

// Every row from row 1 to the last row in use, columns A to the last column in use, rendered
// as text, tab between cells and a line feed after each row.
std::string list_all();

}  // namespace store
