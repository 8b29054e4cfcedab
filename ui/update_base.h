#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "store/record_store.h"

class QWidget;

// What 検索 showed, kept as the base that the next 変更 of the same ID is measured against, and
// the question asked when the row was changed elsewhere since.
namespace ui {

// The base a search by `search_id` leaves: the found record's texts as the form shows them, in
// the row it was found in.
store::update_base base_of(const std::string& search_id, const store::found_row& found);

// The question about `conflict`: the record named by its ID and name as 検索 showed it and as the
// file holds it now; for another person every field, else each field changed on both sides, each
// with the text search showed, the text the file holds now and the text typed.
QString update_conflict_text(const store::update_conflict& conflict);

// Asks the user whether to write into a row changed elsewhere since the search.
bool ask_overwrite(QWidget* parent, const store::update_conflict& conflict);

// The question about `slip`: the record under its ID in full, each field as the file holds it and
// as it will be, with the reason to ask first.
QString update_slip_text(const store::update_slip& slip);

// Asks the user whether to write where no search of the ID filled the form.
bool ask_write_unsearched(QWidget* parent, const store::update_slip& slip);

}  // namespace ui
