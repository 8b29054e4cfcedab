#include "ui/lock_wait.h"

#include <chrono>
#include <memory>

#include <QLabel>
#include <QProgressDialog>

#include "ui/texts.h"

namespace ui {

namespace {

// Waits shorter than this show nothing.
constexpr std::chrono::milliseconds SHOW_AFTER{1000};
// The text wraps at this width, so that the window fits a small screen.
constexpr int TEXT_WIDTH = 380;  // pixels

}  // namespace

LockWaitDialog::LockWaitDialog(QWidget* parent) : parent_(parent) {}

LockWaitDialog::~LockWaitDialog() = default;

bool LockWaitDialog::keep_waiting(const store::LockWait& wait)
{
    if (wait.waited < SHOW_AFTER)
        return true;
    if (!dialog_) {
        dialog_ = std::make_unique<QProgressDialog>(parent_);
        dialog_->setObjectName(QStringLiteral("lock_wait_dialog"));
        dialog_->setWindowTitle(LOCK_WAIT_TITLE);
        dialog_->setCancelButtonText(STOP_WAITING_BUTTON_TEXT);
        dialog_->setWindowModality(Qt::WindowModal);
        // Moving back and forth: how long the other copy takes is not known.
        dialog_->setRange(0, 0);
        dialog_->setMinimumDuration(0);
        // The window's own font, not the form's: the text is mostly Japanese.
        dialog_->setFont(QFont());
        auto* label = new QLabel(dialog_.get());
        label->setObjectName(QStringLiteral("lock_wait_text"));
        label->setWordWrap(true);
        label->setFixedWidth(TEXT_WIDTH);
        dialog_->setLabel(label);
    }
    const QString text = lock_wait_text(QString::fromStdString(wait.host), wait.held_for.count(),
                                        static_cast<int>(wait.waited.count() / 1000));
    dialog_->setLabelText(text);
    // Read out by assistive technology as the window's description while it waits.
    dialog_->setAccessibleDescription(text);
    dialog_->show();
    return !dialog_->wasCanceled();
}

void LockWaitDialog::close()
{
    dialog_.reset();
}

}  // namespace ui
