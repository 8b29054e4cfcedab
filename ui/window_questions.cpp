/*
 * Answers the store's questions by showing them on the window's thread and handing the user's
 * choice back to the thread that asked. Each override passes a lambda to on_window_thread(), which
 * runs it in place or blocks the caller until it has run; that is why the lambdas can capture
 * arguments and locals by reference. The message box questions also suspend the busy cursor while
 * they are open. set_store() has to come before save_while_open(), which reads file names through
 * store_.
 */
#include "ui/window_questions.h"

#include <QApplication>
#include <QWidget>

#include "ui/conflict_copies_question.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/update_base.h"
#include "ui/worker.h"

namespace ui {

namespace {

// While a question is open the cursor is the usual one, not the busy one the window may show.
class BusyCursorPaused {
public:
    BusyCursorPaused() : paused_(QApplication::overrideCursor() != nullptr)
    {
        // Takes one cursor off Qt's override stack; the destructor puts one back, so the depth is
        // the same afterwards.
        if (paused_)
            QApplication::restoreOverrideCursor();
    }
    // Runs on the way out of the question's lambda, by return or by exception. It sets the busy
    // cursor whatever shape was removed.
    ~BusyCursorPaused()
    {
        if (paused_)
            QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    // A copy would push a second busy cursor when destroyed, with nothing to take it off again.
    BusyCursorPaused(const BusyCursorPaused&) = delete;
    BusyCursorPaused& operator=(const BusyCursorPaused&) = delete;

private:
    bool paused_;
};

}  // namespace

// The store asks from the worker that runs the action; each question is put to the user on the
// window's thread while the worker waits for the answer.

WindowQuestions::WindowQuestions(QWidget* parent) : parent_(parent), lock_wait_(parent) {}

bool WindowQuestions::save_while_open(const std::string& holder)
{
    // Looked up here, off the window's thread: on a share each takes round trips.
    const std::string lock_file = store_->spreadsheet_lock_file_name().value_or(std::string());
    const std::string folder = store_->data_file_folder();
    return on_window_thread(parent_, [&] {
        const BusyCursorPaused paused;
        return message_box::question(parent_, CONFIRM_TITLE,
                                     open_elsewhere_text(QString::fromStdString(holder), QString::fromStdString(lock_file),
                                                         QString::fromStdString(folder)),
                                     SAVE_BUTTON_TEXT, DONT_SAVE_BUTTON_TEXT);
    });
}

bool WindowQuestions::overwrite(const store::update_conflict& conflict)
{
    return on_window_thread(parent_, [&] {
        const BusyCursorPaused paused;
        return ask_overwrite(parent_, conflict);
    });
}

bool WindowQuestions::write_unsearched(const store::update_slip& slip)
{
    return on_window_thread(parent_, [&] {
        const BusyCursorPaused paused;
        return ask_write_unsearched(parent_, slip);
    });
}

// No BusyCursorPaused here: the cursor stays as it is while the store waits for the lock.
bool WindowQuestions::keep_waiting(const store::LockWait& wait)
{
    return on_window_thread(parent_, [&] { return lock_wait_.keep_waiting(wait); });
}

bool WindowQuestions::merge(store::MergePlan& plan)
{
    return on_window_thread(parent_, [&] {
        const BusyCursorPaused paused;
        const bool yes = ask_merge(parent_, message_box::data_file_folder(), plan, declined_copies);
        // Copied after ask_merge() has returned, and for a no as well as a yes, so that
        // merge_asked() gives the plan as the question left it.
        merge_asked_ = plan;
        return yes;
    });
}

store::UnmarkedFileAnswer WindowQuestions::replay_into_unmarked_file(const store::UnmarkedFileReplay& replay)
{
    QString pcs;
    for (const std::string& pc : replay.pcs)
        pcs += (pcs.isEmpty() ? QString() : QStringLiteral("、")) + QString::fromStdString(pc);
    return on_window_thread(parent_, [&] {
        const BusyCursorPaused paused;
        // In the order of the buttons below, because the chosen index picks the answer: 0 replays,
        // 1 only marks, 2 puts it off. A change to one list needs the same change to the other.
        static constexpr store::UnmarkedFileAnswer answers[] = {store::UnmarkedFileAnswer::replay,
                                                                store::UnmarkedFileAnswer::mark_only,
                                                                store::UnmarkedFileAnswer::not_now};
        const int chosen = message_box::choose(
            parent_, UNMARKED_FILE_TITLE,
            unmarked_file_text(message_box::data_file_folder(), replay.added, replay.changed, pcs),
            {MERGE_BUTTON_TEXT, DONT_MERGE_BUTTON_TEXT, DECIDE_LATER_BUTTON_TEXT}, 0, 2);
        return answers[chosen];
    });
}

}  // namespace ui
