#pragma once

#include <memory>

#include "store/questions.h"

class QProgressDialog;
class QWidget;

namespace ui {

// While a change waits for another running copy of meibo to finish with the data file: after a
// second, a window over `parent` says who holds it and since when, with a button to stop waiting.
// The window goes at close(), when the change ends.
class LockWaitDialog {
public:
    explicit LockWaitDialog(QWidget* parent);
    ~LockWaitDialog();
    // Shows `wait`; returns whether to go on waiting.
    bool keep_waiting(const store::LockWait& wait);
    void close();

private:
    QWidget* parent_;
    std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace ui
