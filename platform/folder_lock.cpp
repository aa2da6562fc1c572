/*
 * A held lock is one open descriptor on which flock succeeded, and -1 means nothing is held. Moves
 * hand that descriptor over and leave -1 behind, so only one object ever closes it. Release is the
 * only path that closes it.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace varnolt::platform {

FolderLock::~FolderLock() {
  Release();
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FolderLock::Result FolderLock::TryLock(const std::string& folder, const std::string& lockFileName,
                                       FileFailure& failure) {
  // A lock already held is dropped first, so a failed attempt leaves this object holding nothing.
  Release();
  failure = {};
  const std::string path = folder.empty() ? lockFileName : folder + "/" + lockFileName;
  // O_NOFOLLOW: a link planted at the name must not make us create or lock another file.
  const int descriptor =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (descriptor < 0) {
    failure = {FileStep::Lock, errno, path};
    return Result::Failed;
  }
  // LOCK_NB makes a lock held through another open file fail at once with EWOULDBLOCK instead of
  // waiting. That case closes the new descriptor and returns HeldElsewhere, with failure left
  // None.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) {
      return Result::HeldElsewhere;
    }
    failure = {FileStep::Lock, error, path};
    return Result::Failed;
  }
  descriptor_ = descriptor;
  return Result::Locked;
}

void FolderLock::Release() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

}  // namespace varnolt::platform
