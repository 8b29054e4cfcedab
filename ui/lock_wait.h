#pragma once

#include "store/record_store.h"

class QWidget;

namespace ui {

// While a change waits for another running copy of meibo to finish with the data file: after a
// second, a window over `parent` says who holds it and since when, with a button to stop waiting.
// The window goes when the change ends.
store::WaitForLock wait_for_lock(QWidget* parent);

}  // namespace ui
