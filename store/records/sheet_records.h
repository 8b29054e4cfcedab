#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"
#include "xlsx/workbook.h"

// The records of one loaded workbook: found, added, changed and listed. Each throws StoreError
// with the step it belongs to.
namespace store {

// Search and update look from the top, so that both find the same row.
inline constexpr std::uint32_t FIRST_ROW_LOOKED_AT = 1;

// Whether row 1 of `sheet` holds HEADER_ROW in columns A to G. Reads no further than row 1;
// throws xlsx::Error for a sheet that cannot be read so far.
bool sheet_starts_with_header_row(const xlsx::Worksheet& sheet);

// Adds `r` as a new row directly below the last row in use; returns its number.
std::uint32_t append(xlsx::Workbook& workbook, const record& r);
// Adds `records` as new rows, each below the one before, as append would one after the other
// with the workbook saved in between, at the cost of one pass; returns their numbers. Edits made
// before become part of the workbook (see xlsx::Workbook::append_rows).
std::vector<std::uint32_t> append_all(xlsx::Workbook& workbook, const std::vector<record>& records);

// Cells to write, by row and then by column: each row is written once.
using RowWrites = std::map<std::uint32_t, std::map<std::uint32_t, xlsx::CellWrite>>;

// Writes `writes` into the rows the workbook's sheet already has.
void write_rows(xlsx::Workbook& workbook, const RowWrites& writes);

// One of the IDs FIRST_ID to LAST_ID that no row of the sheet carries in column B and that are
// not `also_taken`, chosen by `random` (uniformly, for a uniformly drawn number). Fails with
// Step::no_free_id when all are taken.
int generate_id(const xlsx::Workbook& workbook, std::uint64_t random, const std::set<int>& also_taken = {});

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

// The update measured against `base` (see RecordStore::update_record), when that was searched by the same ID.
// A conflict that no answer in `approved` covers (another person: the same row as it reads now;
// a field: the same field, current text and typed text) is returned, and then nothing is written.
struct UpdateOutcome {
    bool matched = false;
    std::uint32_t row = 0;  // the row written, or that would be
    std::optional<update_conflict> conflict;
    // Without a base of that ID, where `approved_slips` is given: the slip to ask about, unless
    // that holds it (the same row as it reads now, written to the same result); then nothing is
    // written.
    std::optional<update_slip> slip;
};
UpdateOutcome update_record(xlsx::Workbook& workbook, std::string_view search_id, const record& fields,
                            const std::optional<update_base>& base, const std::vector<update_conflict>& approved,
                            const std::vector<update_slip>* approved_slips = nullptr);

std::string list_all(const xlsx::Workbook& workbook);

}  // namespace store
