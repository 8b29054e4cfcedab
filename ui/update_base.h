#pragma once

#include <string>
#include <vector>

#include <QString>

#include "store/record_store.h"

class QWidget;

// What 検索 showed, kept as the base that the next 変更 of the same ID is measured against, and
// the question asked when a field the user changed was changed elsewhere too.
namespace ui {

// The base a search by `search_id` leaves: the found record's texts as the form shows them.
store::update_base base_of(const std::string& search_id, const store::found_record& found);

// Names each field with the text search showed, the text the file holds now and the text typed.
QString changed_elsewhere_text(const std::vector<store::field_conflict>& conflicts);

// Asks the user whether to overwrite fields changed elsewhere since the search.
store::ConfirmOverwrite confirm_overwrite(QWidget* parent);

}  // namespace ui
