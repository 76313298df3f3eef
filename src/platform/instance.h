// What the program needs of the system to run as one user's only copy: a
// process set up the same way whoever started it, an exclusive lock held for
// the program's life, and a last word when the system asks it to end.
//
// One unit per system (instance_linux.cpp, instance_windows.cpp).
#pragma once

#include <string>

namespace mirvalet::platform {

// Sets up this process whatever its parent left it: child processes can be
// waited for (a parent that ignored SIGCHLD would otherwise make every wait
// fail), the system's error texts come in the user's language (as UTF-8),
// the end requests that onEndRequest hands over are held back until it
// runs, and (Windows) DLLs loaded by name come from the system folder only,
// from before main on. REQUIRES: called at the start of main, before any
// thread starts.
void prepareProcess();

// From now on, when the system asks the process to end (SIGTERM, SIGHUP or
// SIGINT on Linux; on Windows, the user logging off or the computer shutting
// down, heard by a hidden top-level window), `cleanup` runs on a thread of
// its own and the process then ends as asked. REQUIRES: prepareProcess ran.
void onEndRequest(void (*cleanup)());

enum class LockOutcome {
  kTaken,   // this process holds the lock until it ends
  kHeld,    // another holder has it (another process, or another call here)
  kFailed,  // the lock file could not be made or opened, or the name holds a
            // link or a file of an untrusted owner (see files.h), not locked
};

// Takes the exclusive lock of the file `path` (created owner-only if it is
// missing) for the rest of the process's life; the system releases it when
// the process ends, however it ends. Child processes never inherit it.
LockOutcome lockForLife(const std::string& path);

// True once a lockForLife call of this process has returned kTaken: this
// process is the one that runs for the lock's folder, and the only one that
// may tidy it (the temporary files it sweeps, the daily backups). False in a
// copy that runs beside another computer's holder, and before the lock is
// taken.
bool holdsLockForLife();

}  // namespace mirvalet::platform
