#include "platform/process_start.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace varnolt::platform {
namespace {

constexpr int kFolderAttempts = 100;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr char kNullDevice[] = "/dev/null";

// Runs in the forked child, where only async-signal-safe calls are allowed: the program
// is started in a grandchild, so that the child can end at once and this process waits
// for nothing. An exec failure is reported through the pipe (closed on a successful exec).
[[noreturn]] void StartGrandchild(const char* program, char* const* argv, int reportPipe,
                                  int passedDescriptor) {
  if (setsid() < 0) {
    _exit(1);
  }
  const pid_t grandchild = fork();
  if (grandchild != 0) {
    _exit(grandchild < 0 ? 1 : 0);
  }
  const int nullDevice = open(kNullDevice, O_RDWR);
  if (nullDevice >= 0) {
    dup2(nullDevice, STDIN_FILENO);
    dup2(nullDevice, STDOUT_FILENO);
    dup2(nullDevice, STDERR_FILENO);
    if (nullDevice > STDERR_FILENO) {
      close(nullDevice);
    }
  }
  if (passedDescriptor >= 0) {
    if (reportPipe == kPassedDescriptor) {
      // The report pipe must not be replaced by the passed descriptor: move it aside.
      reportPipe = fcntl(reportPipe, F_DUPFD_CLOEXEC, kPassedDescriptor + 1);
      if (reportPipe < 0) {
        _exit(1);
      }
    }
    // dup2 gives a copy without close-on-exec; a descriptor that already is number 3
    // only needs the flag cleared.
    if (passedDescriptor == kPassedDescriptor) {
      if (fcntl(kPassedDescriptor, F_SETFD, 0) != 0) {
        _exit(1);
      }
    } else if (dup2(passedDescriptor, kPassedDescriptor) < 0) {
      _exit(1);
    }
  }
  execv(program, argv);
  const int error = errno;
  (void)!write(reportPipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

bool StartDetachedProgram(const std::string& program, int passedDescriptor) {
  if (program.empty()) {
    return false;
  }
  std::string argument = program;
  char* const argv[] = {argument.data(), nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    StartGrandchild(program.c_str(), argv, report[1], passedDescriptor);
  }
  close(report[1]);
  bool started = false;
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    do {
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    // Nothing to read: the pipe closed with a successful exec.
    started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
  }
  close(report[0]);
  return started;
}

bool MakeExecutableForOwner(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return false;
  }
  return chmod(path.c_str(), (status.st_mode & 07777) | S_IXUSR) == 0;
}

std::string CreateUniqueFolder(const std::string& folder, const std::string& prefix) {
  std::random_device seed;
  std::mt19937 numbers(seed());
  std::uniform_int_distribution<unsigned> digits(0, 0xFFFF);
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    char name[8];
    std::snprintf(name, sizeof name, "%04X", digits(numbers));
    std::string path = folder + "/" + prefix + name;
    if (mkdir(path.c_str(), kFolderMode) == 0) {
      return path;
    }
    if (errno != EEXIST) {
      return {};
    }
  }
  return {};
}

}  // namespace varnolt::platform

namespace varnolt::platform {

std::string CreatePrivateFolder(const std::string& folder, const std::string& prefix,
                                FileFailure& failure) {
  failure = {};
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      failure = {FileStep::MakeFolder, errno != 0 ? errno : EIO, folder};
      return {};
    }
    std::string path = folder + "/" + prefix;
    for (const unsigned char byte : random) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", byte);
      path += digits;
    }
    if (mkdir(path.c_str(), kPrivateFolderMode) == 0) {
      return path;
    }
    if (errno != EEXIST) {
      failure = {FileStep::MakeFolder, errno, path};
      return {};
    }
  }
  failure = {FileStep::MakeFolder, EEXIST, folder};
  return {};
}

}  // namespace varnolt::platform
