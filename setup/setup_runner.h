#pragma once

// Carrying out an update script: what zsetup does once it has read its trailer.
//
// The lines run in order. EXTRACT, COPY and DELETE change the application and are kept in
// one journal on disk (see update_journal.h): nothing they replace or delete is gone
// before the update is committed, which happens when a RUN or REMOVESETUP line is reached
// or the script ends, and a kill at any instant leaves a record from which the next start
// restores the folder. When one of them fails, or the script holds a line that is no command,
// every change since the last commit is taken back, the remaining EXTRACT, COPY and
// DELETE lines are skipped, and SLEEP, RUN and REMOVESETUP are still carried out, so the
// user gets the working program back and the download is cleaned up.
//
// Paths in the script are absolute or count from the application folder. Every path that
// EXTRACT, COPY or DELETE writes or deletes must lie inside the application folder; the
// folder itself cannot be deleted.

#include <filesystem>
#include <functional>
#include <string>

#include "setup/setup_log.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

struct SetupEnvironment {
  std::filesystem::path ApplicationFolder;      // canonical; zsetup's own folder
  std::filesystem::path SetupPath;              // zsetup's own file, removed by REMOVESETUP
  std::function<void(unsigned seconds)> Sleep;  // SLEEP; the real pause unless a test sets one
};

// Runs the script and writes every step to log. Returns kExitApplied when every line
// succeeded, kExitUpdateFailed otherwise.
int RunSetupScript(const update_script::SetupScript& script, const SetupEnvironment& environment,
                   SetupLog& log);

}  // namespace varnolt::setup
