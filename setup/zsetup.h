#pragma once

// zsetup, the setup program that applies an update Varnolt downloaded.
//
// Varnolt's updater downloads zsetup into the application folder and the update archive
// into a temporary download folder there ("STP" and hex digits), appends an update
// script to the end of zsetup's file (see update_script/update_script.h for the
// trailer and the commands) and starts zsetup detached when Varnolt exits. zsetup takes no
// arguments: it reads the script from the end of its own file (/proc/self/exe), carries it out (see
// setup_runner.h: all or nothing, RUN and REMOVESETUP even after a failure) and writes
// what it did to zsetup.log in its own folder, the application folder. A file without a
// sound trailer changes nothing: zsetup says why (on standard error and in the log) and
// ends with status 2. Status 0 means the update was applied, 1 that it failed, 3 that
// another update of the folder held the update lock for 30 s (nothing was done).
//
// The lock: zsetup works only while it holds the update lock of the application folder
// (update_script::kUpdateLockFileName, a platform::FolderLock). Varnolt starts zsetup with its
// own lock's open descriptor inherited as descriptor 3; zsetup takes that descriptor over
// when it is the folder's lock file (same device and inode) and locking it succeeds, and
// otherwise takes the lock itself, waiting up to 30 s. Holding the lock, it first finishes
// or takes back an update that an earlier run left cut short (see update_recovery.h).
//
// Running it from a test (the build installs it as `zsetup`; in the build tree it is
// $<TARGET_FILE:zsetup>):
//
//   1. Make an application folder and put into it what the update starts from, e.g. a
//      stand-in program and a folder STP1A2B holding update.tar.gz.
//   2. Copy the zsetup binary into that folder (the folder zsetup lies in is the
//      application folder) and append the trailer of the script, e.g. with
//      varnolt::update_script::EncodeTrailer, which the updater uses too:
//        SLEEP 0 CR LF EXTRACT "<app>/STP1A2B/update.tar.gz" "<app>" CR LF
//        RUN "<app>/stand-in" CR LF REMOVESETUP
//      (the file then ends in the upper-case hex of those bytes and 8 hex digits of its
//      length), and make it executable.
//   3. Run it and wait for it to end (it starts RUN's program detached and does not wait
//      for it). Check its exit status, the folder, and zsetup.log; zsetup and the STP
//      folder are gone after REMOVESETUP.

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/folder_lock.h"
#include "setup/setup_failure.h"
#include "setup/update_recovery.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

// The update lock zsetup holds: the descriptor Varnolt handed over, or one of its own.
class UpdateLockHold {
 public:
  UpdateLockHold() = default;
  ~UpdateLockHold();
  UpdateLockHold(const UpdateLockHold&) = delete;
  UpdateLockHold& operator=(const UpdateLockHold&) = delete;

  // Takes over inheritedDescriptor when it is folder's lock file and can be locked;
  // otherwise takes the lock, trying until wait has passed. Returns no failure when held;
  // LockBusy when another holder kept it all the while.
  SetupFailure Take(const std::filesystem::path& folder, int inheritedDescriptor,
                    std::chrono::milliseconds wait);

  // True when the handed-over descriptor is the one held.
  bool TookOver() const { return inherited_ >= 0; }

 private:
  int inherited_ = -1;
  platform::FolderLock own_;
};

// What zsetup's main does for the program file at selfPath: returns the exit status.
int RunZsetup(const std::string& selfPath);

}  // namespace varnolt::setup
