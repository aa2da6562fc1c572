#pragma once

// The update wizard: the Update command's dialog. It makes sure no update is already
// waiting, asks whether to go online, runs the signed update check, and shows one dialog
// that says the program is up to date or offers the newer release. Next starts the
// download thread, which works inside the same dialog and reports to it through
// WizardWindowView: each of its calls is queued to the window thread in order and never
// waits there, so the thread can always run to its end.
//
// The wizard owns the job (and the local copy of the update description the thread reads)
// until the thread has ended: closing the dialog during a download marks the window gone,
// which stops the transfer at its next progress call; the wizard then joins the thread
// (which waits for nothing on this thread, so the join is short) and cleans up after it.

#include <string>

#include "net/fetch_settings.h"
#include "platform/qt/dialog_window.h"
#include "update/pending_setup.h"

namespace varnolt::app {

// What the wizard takes from its surroundings. The program uses the defaults; tests put
// the application folder elsewhere and talk to a local server.
struct UpdateWizardEnvironment {
  std::string ExecutablePath;  // "" for the running executable
  net::FetchSettings Fetch;
};
void UseUpdateWizardEnvironment(UpdateWizardEnvironment environment);

// Runs the wizard over owner for the product and the running version. Returns the
// UpdateStatus: 0 nothing downloaded, 1 downloaded (restart later), 2 downloaded and the
// program is to close now. A completed download is recorded in pending.
int RunUpdateWizard(platform::WindowHandle owner, const std::string& product,
                    const std::string& version, update::PendingSetupPath& pending);

}  // namespace varnolt::app
