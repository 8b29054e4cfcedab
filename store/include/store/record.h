#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A record of the register as the store reads and writes it, and what an action finds of one.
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

// The sheet every action uses, by the name on its tab, and whether it starts with HEADER_ROW.
struct data_sheet {
    std::string name;
    std::size_t sheet_count = 1;  // sheets in the workbook
    bool starts_with_header = false;
};

// True when `text` is not empty and every character has Numeric_Type Decimal or Digit: the
// decimal digits of every script, superscript and circled digits. Each such character stands for
// one digit 0 to 9, which is what lookups compare ("¹⁰¹", "①⓪①" and "１０１" all read 101).
bool is_id_text(std::string_view text);

// The cells A to G of the first row whose ID matches a searched ID, rendered as text. A cell
// without a value is nullopt.
using found_record = std::array<std::optional<std::string>, 7>;

// The same, with the number of the row found.
struct found_row {
    std::uint32_t row = 0;
    found_record cells;
};

// What a search showed of a record, kept as the base of a later update of it: the ID typed for
// the search, the seven texts it showed (empty for a cell without a value) and the row they
// stood in (0: not known).
struct update_base {
    std::string search_id;
    record shown;
    std::uint32_t row = 0;
};

// How an update ended: written (or nothing differed), no row carries the ID, or the user said
// not to save.
enum class UpdateResult { updated, no_match, not_saved };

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

// What an update asks about where the form was not filled by a search of the ID it writes to,
// so that a slip of the keyboard would overwrite a record: the ID was retyped after a search of
// another ID and its row holds someone other than the form shows (is_other_person), or the
// write would empty fields that hold something.
struct update_slip {
    bool other_person = false;
    std::string searched_id;  // the ID the form was filled by; empty when none
    record current;           // the row as the file holds it now
    record result;            // the row as the write would leave it
    std::vector<std::size_t> emptied;  // columns that hold something and would be emptied
};

}  // namespace store
