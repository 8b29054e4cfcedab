#pragma once

#include <set>
#include <string>

#include <QString>

#include "store/record_store.h"

class QWidget;

// The questions about the conflict copies a sync client left beside the data file.
namespace ui {

// The question asked once: the copies found, each with what merging it adds.
QString merge_question_text(const store::MergePlan& plan, const QString& folder);

// Every conflict of `plan` (fields two PCs changed, records a copy holds otherwise) in one
// window, a row each with its choice; true to merge, with the rows' choices in `plan` (the newer
// value everywhere, unless the user chose row by row). Escape merges nothing.
bool ask_conflicts(QWidget* parent, const QString& folder, store::MergePlan& plan);

// Asks whether to merge what `plan` says: where there are conflicts, in the one window of
// ask_conflicts, else in one question naming the copies. Copies the user already declined in this
// run (`declined`) are not asked about again while no other is found and nothing conflicts; a new
// refusal adds them there.
bool ask_merge(QWidget* parent, const QString& folder, store::MergePlan& plan, std::set<std::string>& declined);

// Merges the conflict copies beside the data file through `store`, which asks first; a failure is
// shown, and the copies are then left alone for the rest of the run. A record renumbered otherwise
// than the plan `asked` named is told.
void merge_conflict_copies(QWidget* parent, store::RecordStore& store, const store::MergePlan& asked,
                           std::set<std::string>& declined);

}  // namespace ui
