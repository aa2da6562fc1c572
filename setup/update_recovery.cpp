#include "setup/update_recovery.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "platform/folder_lock.h"
#include "setup/setup_constants.h"
#include "setup/update_journal.h"
#include "update/update_constants.h"

namespace varnolt::setup {

namespace fs = std::filesystem;

RecoveryOutcome RecoverWithLockHeld(const fs::path& applicationFolder, SetupLog& log) {
  std::vector<std::string> problems;
  switch (UpdateJournal::Replay(applicationFolder, problems)) {
    case UpdateJournal::ReplayOutcome::NoJournal:
      return RecoveryOutcome::NothingToDo;
    case UpdateJournal::ReplayOutcome::TakenBack:
      log.Write(
          "recovery: an update that was cut short has been taken back; the program is as it "
          "was before that update");
      return RecoveryOutcome::TakenBack;
    case UpdateJournal::ReplayOutcome::Finished:
      log.Write(
          "recovery: an update that was cut short after it was complete has been finished; "
          "its leftovers are deleted");
      return RecoveryOutcome::Finished;
    case UpdateJournal::ReplayOutcome::Failed:
      break;
  }
  for (const auto& problem : problems) {
    log.Write("FAILED: recovery: " + problem);
  }
  log.Write(
      "FAILED: recovery: the record of the update that was cut short is kept; the next start "
      "tries again");
  return RecoveryOutcome::Failed;
}

RecoveryOutcome RecoverInterruptedUpdate(const std::string& applicationFolder) {
  std::error_code error;
  const fs::path folder = fs::canonical(applicationFolder, error);
  struct stat status {};
  if (error || ::lstat(UpdateJournal::JournalPath(folder).c_str(), &status) != 0) {
    return RecoveryOutcome::NothingToDo;
  }
  platform::FolderLock lock;
  int lockError = 0;
  switch (lock.TryLock(folder.string(), update::kUpdateLockFileName, lockError)) {
    case platform::FolderLock::Result::Locked:
      break;
    case platform::FolderLock::Result::HeldElsewhere:
      return RecoveryOutcome::Busy;
    case platform::FolderLock::Result::Failed:
      return RecoveryOutcome::Failed;
  }
  SetupLog log((folder / kLogFileName).string());
  return RecoverWithLockHeld(folder, log);
}

}  // namespace varnolt::setup
