#pragma once

// Finishing or taking back an update that was cut short (zsetup killed, the machine
// switched off): see update_journal.h. zsetup does it at its start; Varnolt, for a copy
// that keeps its files in its own folder, does it at its start too, so that a program
// left half updated is whole again before it is used.

#include <filesystem>
#include <string>
#include <vector>

#include "setup/setup_log.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

enum class RecoveryOutcome {
  NothingToDo,  // no update was cut short
  Cleaned,      // an update cut short before zsetup began: only its downloads were deleted
  TakenBack,    // the folder is as it was before that update
  Finished,     // that update was complete; its leftovers are deleted
  Busy,         // another process holds the update lock: its update is under way
  Failed,       // not everything could be restored; the record is kept for the next start
};

// For Varnolt's start. When applicationFolder holds the record of an interrupted update
// or the downloads of one that never reached its end (see StaleDownloads), takes the
// update lock without waiting (Busy when another holder has it: its update is under way),
// finishes or takes back that update, deletes those downloads, and writes what it did to
// zsetup.log. Touches nothing, not even the lock file, when there is neither.
RecoveryOutcome RecoverInterruptedUpdate(const std::string& applicationFolder);

// What an update leaves in the application folder only when it was cut short before
// zsetup deleted it (Varnolt killed between the download and the hand-over, zsetup killed
// before REMOVESETUP): the job's private download folders ("STP" and hex digits) and the
// setup program with its script attached, which is only ever left beside such a folder.
// While nobody holds the update lock they belong to no update and would stand in the next
// one's way. Ordinary files without an attached script, links and anything in subfolders
// are never taken, and without a download folder no file is opened.
std::vector<std::filesystem::path> StaleDownloads(const std::filesystem::path& applicationFolder);

// Reads the trailer at the end of the file at path without loading the rest of it.
update_script::TrailerReading ReadAttachedScript(const std::string& path);

// The same for a caller that holds the update lock and has the log open (zsetup).
// applicationFolder must be canonical.
RecoveryOutcome RecoverWithLockHeld(const std::filesystem::path& applicationFolder, SetupLog& log);

}  // namespace varnolt::setup
