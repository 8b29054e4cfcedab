#pragma once

#include <set>
#include <string>

#include "store/record_store.h"
#include "ui/lock_wait.h"

class QWidget;

namespace ui {

// The store's questions, asked in message boxes over `parent`, on its thread whichever thread
// asks them.
class WindowQuestions : public store::Questions {
public:
    explicit WindowQuestions(QWidget* parent);

    // The store the questions are asked for, which names the data file's folder and the
    // spreadsheet program's lock file in them.
    void set_store(store::RecordStore* store) { store_ = store; }

    bool save_while_open(const std::string& holder) override;
    bool overwrite(const store::update_conflict& conflict) override;
    bool write_unsearched(const store::update_slip& slip) override;
    bool keep_waiting(const store::LockWait& wait) override;
    bool merge(store::MergePlan& plan) override;
    store::UnmarkedFileAnswer replay_into_unmarked_file(const store::UnmarkedFileReplay& replay) override;

    // Closes the wait window when the change that waited ends.
    void change_ended() { lock_wait_.close(); }
    // The plan as the user answered it at the last merge question.
    const store::MergePlan& merge_asked() const { return merge_asked_; }
    // The conflict copies the user chose not to merge in this run.
    std::set<std::string> declined_copies;

private:
    QWidget* parent_;
    store::RecordStore* store_ = nullptr;
    LockWaitDialog lock_wait_;
    store::MergePlan merge_asked_;
};

}  // namespace ui
