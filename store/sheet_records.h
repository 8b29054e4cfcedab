#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_file_lock.h"
#include "store/file_replace.h"
#include "store/file_system.h"
#include "store/record_store.h"
#include "xlsx/error.h"
#include "xlsx/workbook.h"

// The steps the record store's actions are made of, on one loaded workbook. Each throws
// StoreError with the step it belongs to.
namespace store {

// Search and update look from the top, so that both find the same row (see record_store.h).
inline constexpr std::uint32_t FIRST_ROW_LOOKED_AT = 1;

// `e` as the store reports it: the cause in the user's words, at `step`.
StoreError store_error(Step step, const xlsx::Error& e);

// Whether row 1 of `sheet` holds HEADER_ROW in columns A to G. Reads no further than row 1;
// throws xlsx::Error for a sheet that cannot be read so far.
bool sheet_starts_with_header_row(const xlsx::Worksheet& sheet);

// Loads the data file afresh. Every action uses the same sheet of it: the active sheet, or,
// when that does not start with HEADER_ROW and exactly one other worksheet does, that one, so
// that a register whose owner left a memo sheet active is still the register.
xlsx::Workbook load(FileSystem& file_system);
xlsx::Workbook load();

// The data file loaded for a change, with the fingerprint of the bytes it was loaded from.
struct LoadedFile {
    xlsx::Workbook workbook;
    ContentFingerprint fingerprint;
};
// `lock`, when given, is kept alive while the file is read.
LoadedFile load_for_change(FileSystem& file_system, DataFileLock* lock);
LoadedFile load_for_change();

// Adds `r` as a new row directly below the last row in use.
void append(xlsx::Workbook& workbook, const record& r);

// Writes the workbook back over the data file, crash-safely.
void save(FileSystem& file_system, const xlsx::Workbook& workbook);
void save(const xlsx::Workbook& workbook);

// Writes the workbook back over the data file only while the file still holds what it was
// loaded from and `lock` is still this copy's; returns false, writing nothing, when another
// program changed the file meanwhile or another copy took the lock over.
bool save_if_unchanged(FileSystem& file_system, const LoadedFile& loaded, DataFileLock& lock);

// Draws uniformly among the IDs FIRST_ID to LAST_ID that no row of the sheet carries in
// column B and that are not `also_taken`. Fails with Step::no_free_id when all are taken.
int generate_id(const xlsx::Workbook& workbook, const std::set<int>& also_taken = {});

// `text` with every decimal digit of any script as its ASCII digit ("１２３" -> "123"); all
// else as it is. A typed ID matches a row when both read the same this way.
std::string with_ascii_digits(std::string_view text);

// A cell's value as text, as the spreadsheet shows it through the cell's number format; "None"
// for a cell without a value.
std::string cell_text(const xlsx::Cell& cell);

// A cell's value as text with its number format left aside: a number as its digits ("101" for
// 101 shown as "0101"). What IDs are read from.
std::string value_text(const xlsx::Cell& cell);

std::optional<found_record> find_record(const xlsx::Workbook& workbook, std::string_view search_id);
std::optional<found_row> search_record(const xlsx::Workbook& workbook, std::string_view search_id);

// Returns false when no row matches.
bool update_record(xlsx::Workbook& workbook, std::string_view search_id, const record& fields);

// The update measured against `base` (see record_store.h), when that was searched by the same ID.
// A conflict that no answer in `approved` covers (another person: the same row as it reads now;
// a field: the same field, current text and typed text) is returned, and then nothing is written.
struct UpdateOutcome {
    bool matched = false;
    std::uint32_t row = 0;  // the row written, or that would be
    std::optional<update_conflict> conflict;
};
UpdateOutcome update_record(xlsx::Workbook& workbook, std::string_view search_id, const record& fields,
                            const std::optional<update_base>& base, const std::vector<update_conflict>& approved);

std::string list_all(const xlsx::Workbook& workbook);

}  // namespace store
