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

// The question about one record the copy holds otherwise than the file.
QString copy_conflict_text(const store::CopyConflict& conflict);

// Asks whether to merge the copies of `plan` and, if so, about each conflict in turn. Copies the
// user already declined in this run (`declined`) are not asked about again while no other is
// found; a new refusal adds them there.
bool ask_merge(QWidget* parent, const QString& folder, store::MergePlan& plan, std::set<std::string>& declined);

// Merges the conflict copies beside the data file through `store`, which asks first; a failure is
// shown, and the copies are then left alone for the rest of the run. A record renumbered otherwise
// than the plan `asked` named is told.
void merge_conflict_copies(QWidget* parent, store::RecordStore& store, const store::MergePlan& asked,
                           std::set<std::string>& declined);

}  // namespace ui
