#include "ui/lock_wait.h"

#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QProgressDialog>

#include "ui/texts.h"

namespace ui {

namespace {

// Waits shorter than this show nothing.
constexpr std::chrono::milliseconds SHOW_AFTER{1000};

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
    }
    dialog_->setLabelText(lock_wait_text(QString::fromStdString(wait.host), wait.since,
                                         static_cast<int>(wait.waited.count() / 1000)));
    dialog_->show();
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

void LockWaitDialog::close()
{
    dialog_.reset();
}

}  // namespace ui
