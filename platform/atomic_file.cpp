/*
 * Writes new contents under a temporary name in the target's folder, then renames it over the
 * target, syncing the data and then the folder so the replacement outlasts a crash. Create, Append
 * and Commit run in that order. pending_ is true while a created file sits under its temporary
 * name. Discard, also run by the destructor, closes the file and removes it. ReplaceFileContents
 * runs the whole sequence for one block of bytes.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/path.h"

namespace varnolt::platform {
namespace {

// Keeps the new file's name within the file system's name limit for any target name.
constexpr std::size_t kMaxNamePartBytes = 100;
// Names are unique per process and counter; a name still taken (a file left by a crashed
// process with the same id) makes the next counter value be tried.
constexpr int kCreateAttempts = 100;

std::atomic<unsigned> newFileCounter{0};

std::string NewFilePathBeside(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name.substr(0, kMaxNamePartBytes) + "." + std::to_string(::getpid()) + "-" +
         std::to_string(newFileCounter.fetch_add(1)) + ".new";
}

// Flushes the folder's entries, so that a rename in it outlasts a crash.
void SyncFolder(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor >= 0) {
    (void)::fsync(descriptor);
    ::close(descriptor);
  }
}

}  // namespace

AtomicFile::~AtomicFile() {
  Discard();
}

// The moved-from object loses pending_, so its destructor does not remove the file it no longer
// owns.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      appended_(other.appended_),
      pending_(std::exchange(other.pending_, false)) {}

FileFailure AtomicFile::Create(const std::string& target) {
  // A file left pending by an earlier Create is removed before a new one is made.
  Discard();
  FileFailure failure;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = NewFilePathBeside(target);
    failure = file_.CreateNew(path);
    if (!failure.Failed()) {
      target_ = target;
      path_ = std::move(path);
      appended_ = 0;
      pending_ = true;
      return {};
    }
    // Only a taken name leads to another counter value; after the last attempt the EEXIST failure
    // itself is returned.
    if (failure.SystemError != EEXIST) {
      return failure;
    }
  }
  return failure;
}

FileFailure AtomicFile::Append(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  FileFailure failure = file_.WriteAt(appended_, bytes, written);
  // appended_ grows by what was written even on failure, so offsets stay right for any later
  // Append.
  appended_ += written;
  return failure;
}

FileFailure AtomicFile::Append(std::string_view text) {
  return Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

FileFailure AtomicFile::Commit() {
  if (FileFailure failure = FlushToDisk(); failure.Failed()) {
    return failure;
  }
  if (FileFailure failure = TakeName(); failure.Failed()) {
    return failure;
  }
  // The folder sync's result is ignored, so Commit succeeds once the rename has.
  SyncFolderOf(target_);
  return {};
}

FileFailure AtomicFile::FlushToDisk() {
  if (!pending_) {
    return {FileStep::Sync, EBADF, path_};
  }
  FileFailure failure = file_.Sync();
  // Close runs even after a failed sync, but a sync failure is the one reported.
  if (FileFailure closed = file_.Close(); !failure.Failed()) {
    failure = std::move(closed);
  }
  if (failure.Failed()) {
    Discard();
  }
  return failure;
}

FileFailure AtomicFile::TakeName() {
  if (!pending_) {
    return {FileStep::Rename, EBADF, target_};
  }
  if (std::rename(path_.c_str(), target_.c_str()) != 0) {
    // errno is read before Discard, whose close and unlink could change it.
    FileFailure failure{FileStep::Rename, errno, target_};
    Discard();
    return failure;
  }
  pending_ = false;
  return {};
}

void AtomicFile::Discard() noexcept {
  (void)file_.Close();
  if (std::exchange(pending_, false)) {
    ::unlink(path_.c_str());
  }
}

void SyncFolderOf(const std::string& path) {
  SyncFolder(FolderOf(path));
}

FileFailure ReplaceFileContents(const std::string& target, std::string_view bytes) {
  AtomicFile file;
  // Any early return leaves the file pending, and the destructor removes it.
  if (FileFailure failure = file.Create(target); failure.Failed()) {
    return failure;
  }
  if (FileFailure failure = file.Append(bytes); failure.Failed()) {
    return failure;
  }
  return file.Commit();
}

}  // namespace varnolt::platform
