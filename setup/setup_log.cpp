/*
 * Opens the log file for appending only when it is an ordinary file with a single name, reached
 * without following a link at its name. Each line gets a local time stamp and has its control
 * characters replaced. It is then written in full to standard error and, when the file was opened,
 * to the file. Write errors are dropped, so logging never stops the update.
 */
#include "setup/setup_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

namespace varnolt::setup {
namespace {

constexpr mode_t kLogMode = 0644;

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  // strftime returns 0 when the text does not fit; a stamp such as "2026-12-13 04:37:01" is 19
  // characters, well inside 32, so length is the stamp's own length.
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text.data(), length);
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and DEL are replaced; bytes from 0x80 up pass unchanged, so multi-byte
    // UTF-8 names stay readable.
    if (byte < 0x20 || byte == 0x7F) {
      c = '?';
    }
  }
  return shown;
}

void WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(descriptor, text.data(), text.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    // A write of 0 bytes also ends the loop, which would otherwise spin forever on a descriptor
    // that accepts nothing.
    if (put <= 0) {
      return;  // a log that cannot be written must not stop the update's own work
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

SetupLog::SetupLog(const std::string& path) {
  // O_NONBLOCK: a FIFO planted at the name must not make zsetup wait for a reader.
  const int descriptor = ::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kLogMode);
  if (descriptor < 0) {
    // With O_NOFOLLOW, ELOOP means the name itself is a symbolic link.
    problem_ = errno == ELOOP ? SetupFailure(SetupFailureKind::SymbolicLink, 0, path)
                              : SetupFailure(SetupFailureKind::Open, errno, path);
    return;
  }
  struct stat status {};
  // The checks run on the open descriptor, so the file checked is the file later written, even if
  // the name is swapped afterwards.
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem_ = {SetupFailureKind::NotOrdinaryFile, 0, path};
  } else if (status.st_nlink != 1) {
    problem_ = {SetupFailureKind::OtherNames, 0, path};
  }
  if (problem_.Failed()) {
    ::close(descriptor);
    return;
  }
  descriptor_ = descriptor;
}

SetupLog::~SetupLog() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

void SetupLog::Write(std::string_view text) {
  // The whole line is built first so each target gets it in one pass of WriteAll.
  const std::string line = LocalTimeStamp() + " " + Printable(text) + "\n";
  WriteAll(STDERR_FILENO, line);
  if (descriptor_ >= 0) {
    WriteAll(descriptor_, line);
  }
}

}  // namespace varnolt::setup
