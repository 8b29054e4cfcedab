#pragma once

#include <set>
#include <string>

#include <QString>

#include "store/conflict_copies.h"

class QWidget;

// The questions about the conflict copies a sync client left beside the data file.
namespace ui {

// The question asked once: the copies found, each with what merging it adds.
QString merge_question_text(const store::MergePlan& plan, const QString& folder);

// The question about one record the copy holds otherwise than the file.
QString copy_conflict_text(const store::CopyConflict& conflict);

// Asks whether to merge the copies of `plan` and, if so, about each conflict in turn. Copies the
// user already declined in this run (`declined`) are not asked about again while no other is
// found; a new refusal adds them there.
store::ConfirmMerge confirm_merge(QWidget* parent, std::set<std::string>& declined);

// Merges the conflict copies beside the data file, asking first; a failure is shown, and the
// copies are then left alone for the rest of the run.
void merge_conflict_copies(QWidget* parent, std::set<std::string>& declined);

}  // namespace ui
