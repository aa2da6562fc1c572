#pragma once

// The hand-over to the setup program: a completed download records the setup program
// here, with the application folder's update lock, and the program starts it once its
// main window is gone.

#include <string>

#include "platform/folder_lock.h"

namespace varnolt::update {

// The downloaded setup program to start at exit; empty when none. Owned by the program
// (one per run), filled by the wizard on the window thread when a download has completed.
// Lock is the folder's update lock, held from the check on, so that no other copy starts
// an update of the same folder before the setup program has done its work.
struct PendingSetupPath {
  std::string Path;
  platform::FolderLock Lock;
};

// When a setup program is pending: makes it executable for its owner and starts it
// detached (its own session, no arguments, no terminal), with the update lock's open
// descriptor as its descriptor 3, so that the lock stays held after this program has
// ended; the setup program releases it when it is done. Does nothing otherwise. Returns
// whether a program was started.
bool LaunchPendingSetup(const PendingSetupPath& pending);

}  // namespace varnolt::update
