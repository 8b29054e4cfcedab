#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_system.h"
#include "store/store_error.h"

// The record store: the data file and the records in it. Each function is one whole action on
// the file: it loads the file afresh and, for a change, saves it before returning. Failures are
// thrown as StoreError, which names the step that failed. Each works through the operating
// system's calls (system_file_system()) unless given others.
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
void ensure_data_file(FileSystem& file_system);
void ensure_data_file();

// Whether row 1 of the data file's sheet in use holds HEADER_ROW in columns A to G, as every
// register this program made does; other columns are not looked at. Reads no further than row 1.
// The sheet in use is the active sheet (the one a spreadsheet program shows on opening), or,
// when that does not start with HEADER_ROW and exactly one other worksheet does, that one: every
// action reads and writes that sheet.
bool starts_with_header_row(FileSystem& file_system);
bool starts_with_header_row();

// The sheet every action uses, by the name on its tab, and whether it starts with HEADER_ROW.
struct data_sheet {
    std::string name;
    std::size_t sheet_count = 1;  // sheets in the workbook
    bool starts_with_header = false;
};
data_sheet find_data_sheet(FileSystem& file_system);
data_sheet find_data_sheet();

// True when `text` is not empty and every character has Numeric_Type Decimal or Digit: the
// decimal digits of every script, superscript and circled digits. Each such character stands for
// one digit 0 to 9, which is what lookups compare ("¹⁰¹", "①⓪①" and "１０１" all read 101).
bool is_id_text(std::string_view text);

// Asked before a change is saved while a spreadsheet program has the data file open, with the
// name of whoever has it open (empty when unknown); returns whether to save all the same. It is
// called while the store holds no lock, so it may take the user's time.
using ConfirmSave = std::function<bool(const std::string& holder)>;

// What a change waiting for another running copy knows of it, for the window to show.
struct LockWait {
    std::string lock_path;
    std::string host;     // the other copy's machine; empty when not known
    long long since = 0;  // when it took the lock, seconds since 1970 on its clock; 0: not known
    std::chrono::milliseconds waited{0};
};
// Called now and then while a change waits for another running copy to finish (up to a lease,
// DataFileLock::lease, for a copy that stopped); returns false to stop waiting, which ends the
// change unsaved with Step::cancelled.
using WaitForLock = std::function<bool(const LockWait& wait)>;

// Stores `fields` as a new row below the last row in use, under an ID that no row carries yet
// (fields[1] is ignored); returns that ID, or nullopt when `confirm` said not to save.
std::optional<int> register_record(FileSystem& file_system, const record& fields, const ConfirmSave& confirm,
                                   const WaitForLock& wait = {});
std::optional<int> register_record(const record& fields, const ConfirmSave& confirm, const WaitForLock& wait = {});
// The same, saving without asking.
int register_record(const record& fields);

// Search and update look at every row from row 1 down and take the first whose column-B text
// equals the typed ID. A register's row 1 is its header, whose "ID" never equals digits; a sheet
// whose row 1 is not the header is taken to start with a record, which both find and change.
// Digits of any script, in the typed ID and in the cell alike, compare as the ASCII digit of the
// same value; nothing else is folded.

// The cells A to G of the first row whose ID matches `search_id`, rendered as text; nullopt when
// no row matches. A cell without a value is nullopt.
using found_record = std::array<std::optional<std::string>, 7>;
std::optional<found_record> find_record(FileSystem& file_system, std::string_view search_id);
std::optional<found_record> find_record(std::string_view search_id);

// The same, with the number of the row found.
struct found_row {
    std::uint32_t row = 0;
    found_record cells;
};
std::optional<found_row> search_record(FileSystem& file_system, std::string_view search_id);
std::optional<found_row> search_record(std::string_view search_id);

// Overwrites the non-ID cells of the first row whose ID matches `search_id` with the texts of
// `fields` (fields[1] is ignored) and saves. A field that reads exactly as the search shows its
// cell (empty for a cell without a value) leaves that cell untouched. Writes nothing when no row
// matches or when `confirm` said not to save.
enum class UpdateResult { updated, no_match, not_saved };
UpdateResult update_record(std::string_view search_id, const record& fields, const ConfirmSave& confirm);
// The same, saving without asking; false when no row matches.
bool update_record(std::string_view search_id, const record& fields);

// What a search showed of a record, kept as the base of a later update of it: the ID typed for
// the search, the seven texts it showed (empty for a cell without a value) and the row they
// stood in (0: not known).
struct update_base {
    std::string search_id;
    record shown;
    std::uint32_t row = 0;
};

// Whether the row that reads `now` is no longer the person whose record read `shown`: the name
// differs (white space and character width aside: "山田 太郎", "山田　太郎" and "山田太郎" are one
// name), or at least four of the other five fields (date, prefecture, city, gender, phone) differ.
// A person who moved changes three of them; a row retyped for someone else changes the name or
// nearly everything. The ID is not compared: both rows carry the one typed.
bool is_other_person(const record& shown, const record& now);

// A field changed both by the user and elsewhere since the search: the texts the search showed,
// the file holds now and the user typed.
struct field_conflict {
    std::size_t column = 0;  // index into record
    std::string searched;
    std::string current;
    std::string typed;
};

// What an update asks about before it writes: the row under the ID now holds someone else
// (is_other_person), or fields the user changed were changed elsewhere too since the search.
struct update_conflict {
    bool other_person = false;
    record searched;  // the record as the search showed it
    record current;   // as the file holds it now
    record typed;     // as the form holds it, with the ID as typed
    std::vector<field_conflict> fields;  // changed both here and elsewhere
    std::vector<std::size_t> written;    // the columns a yes writes: those the user changed
};

// Asked before an update writes into a row changed elsewhere since the search in one of the ways
// above; returns whether to write all the same. Called while the store holds no lock.
using ConfirmOverwrite = std::function<bool(const update_conflict& conflict)>;

// The update measured against what the search showed. When `base` was searched by an ID that
// reads as `search_id`, the row written is the one the search showed if it still carries the ID,
// else the first that does. A field that reads as its base leaves its cell untouched whatever
// the cell holds now, and a field that differs is written. Where that row now holds another
// person, or a changed field's cell no longer reads as its base either, `confirm_overwrite` is
// asked first, and nothing is saved unless it says yes (no callback: write). A field that reads
// as its cell already is not written. Without such a base, as update_record above. `row`, when
// given, receives the number of the row the record is in.
UpdateResult update_record(FileSystem& file_system, std::string_view search_id, const record& fields,
                           const std::optional<update_base>& base, const ConfirmSave& confirm,
                           const ConfirmOverwrite& confirm_overwrite, std::uint32_t* row = nullptr,
                           const WaitForLock& wait = {});
UpdateResult update_record(std::string_view search_id, const record& fields, const std::optional<update_base>& base,
                           const ConfirmSave& confirm, const ConfirmOverwrite& confirm_overwrite,
                           std::uint32_t* row = nullptr, const WaitForLock& wait = {});

// Every row from row 1 to the last row in use, columns A to the last column in use, rendered
// as text, tab between cells and a line feed after each row.
std::string list_all(FileSystem& file_system);
std::string list_all();

}  // namespace store
