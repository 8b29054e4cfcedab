#pragma once

#include "store/file_system.h"

// This process as a lock file names it, and whether a process so named is still running: the
// machine, its boot, the PID namespace and the process's start as Linux's /proc tells them.
namespace store::posix {

LockHolder holder_here();
HolderState holder_state(const LockHolder& holder);

}  // namespace store::posix
