#pragma once

// One holder at a time for a folder's shared work, across processes. The lock is an
// advisory `flock` on a lock file inside the folder: the kernel drops it when its holder
// closes the file or dies in any way (kill -9 included), so a crash never leaves the
// folder locked for good. The lock file itself is never removed: removing it would let a
// late comer lock a new file while an old holder still holds the removed one.

#include <string>

#include "platform/file_failure.h"

namespace varnolt::platform {

class FolderLock {
 public:
  enum class Result { Locked, HeldElsewhere, Failed };

  FolderLock() = default;
  ~FolderLock();  // releases the lock
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on folder/lockFileName without waiting. The lock file is created when
  // missing (hidden names are the caller's choice) and is never followed through a
  // symbolic link. HeldElsewhere: another open file (in this or another process) holds
  // it. Failed: the file cannot be opened or locked; `failure` then says why (Lock, the
  // errno value and the lock file's path), and is None otherwise.
  Result TryLock(const std::string& folder, const std::string& lockFileName, FileFailure& failure);

  bool Held() const { return descriptor_ >= 0; }

  // Hands the lock's descriptor to a program started next (it stays locked while either
  // process keeps it open): the descriptor number, or -1 when nothing is held. The caller
  // clears close-on-exec through the process starter.
  int Descriptor() const { return descriptor_; }

  void Release();

 private:
  int descriptor_ = -1;
};

}  // namespace varnolt::platform
