/*
 * Creates a uniquely named new file in the target's folder, streams bytes into it, and on Commit
 * makes it the target with one rename. Until then, the destructor removes it. committed_ means
 * path_ needs no removal.
 */
#include "net/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace varnolt::net {
namespace {

// Keeps the new file's name within the file system's name limit for any target name.
constexpr std::size_t kMaxNamePartBytes = 100;
constexpr int kCreateAttempts = 100;
// Like an ordinary new file: read and write for all, as far as the umask allows.
constexpr mode_t kNewFileMode = 0666;

std::atomic<unsigned> newFileCounter{0};

std::string NewFilePathBeside(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // For the target "dl/file.bin" in process 1234 this gives "dl/.file.bin.1234-0.download"; the
  // counter makes each call's name differ within the process.
  return folder + "." + name.substr(0, kMaxNamePartBytes) + "." + std::to_string(getpid()) + "-" +
         std::to_string(newFileCounter.fetch_add(1)) + ".download";
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::CreateBeside(const std::string& target) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string path = NewFilePathBeside(target);
    // O_EXCL makes open fail rather than reuse a file that already has the name, and EEXIST then
    // leads to the next name; any other error ends the attempts.
    const int descriptor =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (descriptor >= 0) {
      return ReplacementFile(target, std::move(path), descriptor);
    }
    if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

ReplacementFile::ReplacementFile(std::string target, std::string path, int descriptor)
    : target_(std::move(target)), path_(std::move(path)), descriptor_(descriptor) {}

// The moved-from object is left closed and marked committed, so its destructor neither closes the
// descriptor nor removes the file.
ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacementFile::~ReplacementFile() {
  Discard();
}

void ReplacementFile::Discard() {
  if (descriptor_ >= 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
  if (!committed_) {
    unlink(path_.c_str());
    committed_ = true;  // nothing left to remove
  }
}

bool ReplacementFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop goes on from where it stopped and retries
    // after a signal.
    const ssize_t written = write(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool ReplacementFile::Commit() {
  const bool flushed = fsync(descriptor_) == 0;
  // Close runs even when fsync failed, and descriptor_ is cleared before Discard so the descriptor
  // is not closed twice.
  const bool closed = close(descriptor_) == 0;
  descriptor_ = -1;
  if (!flushed || !closed || std::rename(path_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace varnolt::net
