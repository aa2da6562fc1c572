#pragma once

// The hand-over to the setup program: a completed download records the setup program
// here, and the program starts it once its main window is gone.

#include <string>

namespace varnolt::update {

// The downloaded setup program to start at exit; empty when none. Owned by the program
// (one per run), written by the download thread when a download has completed.
struct PendingSetupPath {
  std::string Path;
};

// When a setup program is pending: makes it executable for its owner and starts it
// detached (its own session, no arguments, no terminal). Does nothing otherwise. Returns
// whether a program was started.
bool LaunchPendingSetup(const PendingSetupPath& pending);

}  // namespace varnolt::update
