#include "ui/window_questions.h"

#include "ui/conflict_copies_question.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/update_base.h"

namespace ui {

WindowQuestions::WindowQuestions(QWidget* parent) : parent_(parent), lock_wait_(parent) {}

bool WindowQuestions::save_while_open(const std::string& holder)
{
    const std::string lock_file = store_->spreadsheet_lock_file_name().value_or(std::string());
    return message_box::question(parent_, CONFIRM_TITLE,
                                 open_elsewhere_text(QString::fromStdString(holder), QString::fromStdString(lock_file),
                                                     QString::fromStdString(store_->data_file_folder())),
                                 SAVE_BUTTON_TEXT, DONT_SAVE_BUTTON_TEXT);
}

bool WindowQuestions::overwrite(const store::update_conflict& conflict)
{
    return ask_overwrite(parent_, conflict);
}

bool WindowQuestions::keep_waiting(const store::LockWait& wait)
{
    return lock_wait_.keep_waiting(wait);
}

bool WindowQuestions::merge(store::MergePlan& plan)
{
    const bool yes = ask_merge(parent_, message_box::data_file_folder(), plan, declined_copies);
    merge_asked_ = plan;
    return yes;
}

}  // namespace ui
