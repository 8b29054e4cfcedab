#pragma once

#include <QString>

#include "store/store_error.h"

// Every cause the record store reports, in the user's words; each is shown after the file's
// name, saying what to do next where there is something.
namespace ui {

// The cause of `e`.
QString cause_text(const store::StoreError& e);

// The cause `cause`; `path` is the folder or lock file it names, `host` the other copy's machine
// that held the lock too long (`since`, on that copy's clock, is not shown: it may be wrong).
QString cause_text(store::Cause cause, const QString& path = {}, const QString& host = {}, long long since = 0);

}  // namespace ui
