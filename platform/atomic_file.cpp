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

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      appended_(other.appended_),
      pending_(std::exchange(other.pending_, false)) {}

int AtomicFile::Create(const std::string& target) {
  Discard();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = NewFilePathBeside(target);
    const int error = file_.CreateNew(path);
    if (error == 0) {
      target_ = target;
      path_ = std::move(path);
      appended_ = 0;
      pending_ = true;
      return 0;
    }
    if (error != EEXIST) {
      return error;
    }
  }
  return EEXIST;
}

int AtomicFile::Append(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  const int error = file_.WriteAt(appended_, bytes, written);
  appended_ += written;
  return error;
}

int AtomicFile::Append(std::string_view text) {
  return Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

int AtomicFile::Commit() {
  if (const int error = FlushToDisk()) {
    return error;
  }
  if (const int error = TakeName()) {
    return error;
  }
  SyncFolderOf(target_);
  return 0;
}

int AtomicFile::FlushToDisk() {
  if (!pending_) {
    return EBADF;
  }
  int error = file_.Sync();
  if (const int closeError = file_.Close(); error == 0) {
    error = closeError;
  }
  if (error != 0) {
    Discard();
  }
  return error;
}

int AtomicFile::TakeName() {
  if (!pending_) {
    return EBADF;
  }
  if (std::rename(path_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Discard();
    return error;
  }
  pending_ = false;
  return 0;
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

int ReplaceFileContents(const std::string& target, std::string_view bytes) {
  AtomicFile file;
  if (const int error = file.Create(target)) {
    return error;
  }
  if (const int error = file.Append(bytes)) {
    return error;
  }
  return file.Commit();
}

}  // namespace varnolt::platform
