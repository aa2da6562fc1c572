/*
 * zsetup's start: it finds its own folder, opens the log, reads the update script attached to its
 * own file, takes the update lock, recovers any update that was cut short, and then runs the
 * script. The order is needed: without a script no lock is taken, and the script never runs while
 * an earlier journal could not be recovered. UpdateLockHold either adopts a lock descriptor handed
 * down by the process that started zsetup (kept in inherited_) or takes its own lock through own_,
 * waiting up to a time limit.
 */
#include "setup/zsetup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/file.h"
#include "setup/setup_constants.h"
#include "setup/setup_log.h"
#include "setup/setup_paths.h"
#include "setup/setup_runner.h"
#include "setup/setup_texts.h"
#include "setup/update_recovery.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

namespace fs = std::filesystem;
using update_script::kUpdateLockFileName;
using update_script::TrailerReading;

namespace {

constexpr std::chrono::milliseconds kLockRetryInterval(100);

}  // namespace

// Only an adopted descriptor is closed here; inherited_ stays -1 when own_ took the lock instead.
UpdateLockHold::~UpdateLockHold() {
  if (inherited_ >= 0) {
    ::close(inherited_);
  }
}

SetupFailure UpdateLockHold::Take(const fs::path& folder, int inheritedDescriptor,
                                  std::chrono::milliseconds wait) {
  const fs::path lockPath = folder / kUpdateLockFileName;
  struct stat handed {};
  struct stat named {};
  // If fstat fails, for instance because no descriptor with that number is open, zsetup goes
  // straight to taking its own lock.
  if (::fstat(inheritedDescriptor, &handed) == 0) {
    // Whatever it is, it goes no further than zsetup: the program RUN starts must not
    // keep the lock alive.
    ::fcntl(inheritedDescriptor, F_SETFD, FD_CLOEXEC);
    // The handed descriptor is adopted only if it is a regular file and is the very lock file in
    // folder (same device and inode; lstat, so a link there does not match), and a non-blocking
    // exclusive flock on it succeeds.
    if (S_ISREG(handed.st_mode) && ::lstat(lockPath.c_str(), &named) == 0 &&
        S_ISREG(named.st_mode) && handed.st_dev == named.st_dev && handed.st_ino == named.st_ino &&
        ::flock(inheritedDescriptor, LOCK_EX | LOCK_NB) == 0) {
      inherited_ = inheritedDescriptor;
      return {};
    }
  }
  // Retries every kLockRetryInterval until the deadline; for example, a 3 s wait gives about 30
  // attempts.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    platform::FileFailure failure;
    switch (own_.TryLock(folder.string(), kUpdateLockFileName, failure)) {
      case platform::FolderLock::Result::Locked:
        return {};
      case platform::FolderLock::Result::Failed:
        // A failure other than "held elsewhere" is not retried.
        return {SetupFailureKind::LockUnavailable, failure.SystemError, lockPath.string()};
      case platform::FolderLock::Result::HeldElsewhere:
        break;
    }
    // The deadline is checked after each attempt, so even a zero wait makes one try.
    if (std::chrono::steady_clock::now() >= deadline) {
      // duration_cast truncates, so a 1500 ms wait is reported as 1 second.
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
      return {SetupFailureKind::LockBusy, 0, lockPath.string(), std::to_string(seconds)};
    }
    std::this_thread::sleep_for(kLockRetryInterval);
  }
}

int RunZsetup(const std::string& selfPath) {
  std::error_code error;
  const fs::path applicationFolder = fs::canonical(fs::path(selfPath).parent_path(), error);
  SetupLog log((applicationFolder / kLogFileName).string());
  // The log is opened before the folder error is checked, so that error is recorded too, on
  // standard error only if the log file cannot be written.
  if (log.Problem().Failed()) {
    log.Write("zsetup does not write its log: " + SetupFailureText(log.Problem()) +
              "; this record goes to standard error only");
  }
  if (error) {
    log.Write("zsetup cannot find its own folder: " + error.message());
    return kExitNoScript;
  }
  // The script is read before the lock is taken: a zsetup started without a script changes nothing
  // and never takes the lock.
  const TrailerReading attached = ReadAttachedScript(selfPath);
  if (attached.Failure.Failed()) {
    log.Write("zsetup has no update to apply: " + ScriptFailureText(attached.Failure) +
              ". Nothing was changed.");
    log.Write(
        "zsetup is started by Varnolt after it downloaded an update; it does nothing "
        "on its own.");
    return kExitNoScript;
  }
  UpdateLockHold lock;
  if (const SetupFailure refused = lock.Take(applicationFolder, kInheritedLockDescriptor,
                                             std::chrono::seconds(kLockWaitSeconds));
      refused.Failed()) {
    log.Write(SetupFailureText(refused));
    // Only LockBusy gives kExitBusy; any other lock failure ends as a failed update.
    return refused == SetupFailureKind::LockBusy ? kExitBusy : kExitUpdateFailed;
  }
  // NothingToDo, TakenBack and Finished all let the new update go ahead; only Failed stops it,
  // which leaves the journal for the next start.
  if (RecoverWithLockHeld(applicationFolder, log) == RecoveryOutcome::Failed) {
    log.Write(
        "zsetup did not start the update: the update that was cut short before could not be "
        "taken back");
    return kExitUpdateFailed;
  }
  const SetupEnvironment environment{applicationFolder, fs::path(selfPath), {}};
  return RunSetupScript(update_script::ParseScript(attached.Script), environment, log);
}

}  // namespace varnolt::setup
