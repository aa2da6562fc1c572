#pragma once

// The update wizard: the Update command's dialog. It makes sure no update is already
// waiting, that this copy may be updated where it runs (not an installed copy, a folder
// it can write, paths that fit) and that no other update of its folder is under way (the
// folder's update lock, held from here to the hand-over to the setup program), asks
// whether to go online, and opens its dialog, in which a worker thread runs the signed
// update check while the window keeps painting. The dialog then says that the program is
// up to date or offers the newer release; Next starts the download on a worker thread,
// which works inside the same dialog.
//
// The workers report through update::UpdateEvents, each event queued to the window
// thread in order; the window thread never waits for them. Cancel, Esc and the close box
// set the job's cancel flag, which ends any wait of the transfer within a fraction of a
// second; the dialog closes on the worker's last event. A Cancel always wins: a download
// that completed after it is removed again and never recorded as pending.

#include <string>

#include "net/fetch_settings.h"
#include "platform/qt/dialog_window.h"
#include "update/pending_setup.h"

namespace varnolt::app {

// What the wizard takes from its surroundings. The program uses the defaults; tests put
// the application folder elsewhere and talk to a local server.
struct UpdateWizardEnvironment {
  std::string ExecutablePath;      // "" for the running executable
  net::FetchSettings Fetch;        // its Cancel flag is the wizard's own
  std::string InstalledBinFolder;  // "" for the bin folder the program was built for
};
void UseUpdateWizardEnvironment(UpdateWizardEnvironment environment);

// Runs the wizard over owner for the product and the running version. Returns the
// UpdateStatus: 0 nothing downloaded, 1 downloaded (restart later), 2 downloaded and the
// program is to close now. A completed download is recorded in pending.
int RunUpdateWizard(platform::WindowHandle owner, const std::string& product,
                    const std::string& version, update::PendingSetupPath& pending);

}  // namespace varnolt::app
