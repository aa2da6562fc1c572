#pragma once

// Finishing or taking back an update that was cut short (zsetup killed, the machine
// switched off): see update_journal.h. zsetup does it at its start; Varnolt, for a copy
// that keeps its files in its own folder, does it at its start too, so that a program
// left half updated is whole again before it is used.

#include <filesystem>
#include <string>

#include "setup/setup_log.h"

namespace varnolt::setup {

enum class RecoveryOutcome {
  NothingToDo,  // no update was cut short
  TakenBack,    // the folder is as it was before that update
  Finished,     // that update was complete; its leftovers are deleted
  Busy,         // another process holds the update lock: its update is under way
  Failed,       // not everything could be restored; the record is kept for the next start
};

// For Varnolt's start. When applicationFolder holds the record of an interrupted update,
// takes the update lock without waiting (Busy when another holder has it), finishes or
// takes back that update, and writes what it did to zsetup.log. Touches nothing, not even
// the lock file, when there is no such record.
RecoveryOutcome RecoverInterruptedUpdate(const std::string& applicationFolder);

// The same for a caller that holds the update lock and has the log open (zsetup).
// applicationFolder must be canonical.
RecoveryOutcome RecoverWithLockHeld(const std::filesystem::path& applicationFolder, SetupLog& log);

}  // namespace varnolt::setup
