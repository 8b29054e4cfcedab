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

store::WaitForLock wait_for_lock(QWidget* parent)
{
    auto dialog = std::make_shared<std::unique_ptr<QProgressDialog>>();
    return [parent, dialog](const store::LockWait& wait) {
        if (wait.waited < SHOW_AFTER)
            return true;
        if (!*dialog) {
            auto shown = std::make_unique<QProgressDialog>(parent);
            shown->setObjectName(QStringLiteral("lock_wait_dialog"));
            shown->setWindowTitle(LOCK_WAIT_TITLE);
            shown->setCancelButtonText(STOP_WAITING_BUTTON_TEXT);
            shown->setWindowModality(Qt::WindowModal);
            // Moving back and forth: how long the other copy takes is not known.
            shown->setRange(0, 0);
            shown->setMinimumDuration(0);
            *dialog = std::move(shown);
        }
        QProgressDialog& shown = **dialog;
        shown.setLabelText(lock_wait_text(QString::fromStdString(wait.host), wait.since,
                                          static_cast<int>(wait.waited.count() / 1000)));
        shown.show();
        QCoreApplication::processEvents();
        return !shown.wasCanceled();
    };
}

}  // namespace ui
