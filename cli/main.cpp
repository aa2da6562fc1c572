// varnolt-split: the splitting engine on the command line. It runs the same run as the
// window's Analyze and Split buttons, with the terminal in place of the window.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/console_reporter.h"
#include "cli/options.h"
#include "varnolt/product.h"
#include "wavesplit/split_job.h"

namespace {

using varnolt::cli::Command;
using varnolt::wavesplit::RunOutcome;

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;  // a run stopped by a signal exits 128 + its number

// The first signal that asked for a stop; it gives the exit status.
std::atomic<int> stopSignal{0};

// Ctrl+C, SIGTERM (kill, timeout) and SIGHUP (the terminal went away) ask for a stop
// exactly as the window's Stop button does; the run then ends as a stopped run, with the
// current track finished or dropped. A second such signal ends the program at once.
void RequestStop(int signalNumber) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signalNumber);
  varnolt::wavesplit::StopRequested.store(1);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signalNumber, &action, nullptr);
  }
}

// A file-size limit and a reader that went away become failing writes instead of ending
// the process: the run then reports "Disk full" and removes its unfinished track, and a
// failed write to stdout or stderr is seen at the end.
void IgnoreWriteSignals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

// A standard descriptor the caller closed is taken by /dev/null opened for reading: no
// file of the run can get its number (status texts would land in a track file), and
// writes to it still fail as they would on the closed descriptor.
void OccupyClosedStandardDescriptors() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
      const int taken = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (taken >= 0 && taken != descriptor) {
        close(taken);
      }
    }
  }
}

// Whatever went to stdout and stderr must have arrived (the track list of an analysis is
// the run's result): a failed write makes the status 1, said on stderr while it works.
int CheckedExitStatus(int exitStatus) {
  errno = 0;
  const bool outFlushed = std::fflush(stdout) == 0;
  const int outError = errno;
  if (!outFlushed || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "varnolt-split: cannot write to standard output%s%s\n",
                 outError != 0 ? ": " : "", outError != 0 ? std::strerror(outError) : "");
    exitStatus = kExitFailed;
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0) {
    exitStatus = kExitFailed;
  }
  return exitStatus;
}

// Reads a names file: a regular file of at most kMaxNamesFileBytes. Returns "" or the
// reason it is refused.
std::string ReadNamesFile(const std::string& path, std::string& contents) {
  const std::string quoted = "the names file '" + path + "'";
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    return "cannot read " + quoted;
  }
  if (!std::filesystem::is_regular_file(status)) {
    return quoted + " is not a regular file";
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<char> buffer(varnolt::cli::kMaxNamesFileBytes + 1);
  file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  if (file.bad() || (!file && !file.eof())) {
    return "cannot read " + quoted;
  }
  const auto got = static_cast<std::size_t>(file.gcount());
  if (got > varnolt::cli::kMaxNamesFileBytes) {
    return quoted + " is larger than 1 MiB";
  }
  contents.assign(buffer.data(), got);
  return {};
}

int UsageError(const std::string& message, bool pointToHelp) {
  if (pointToHelp) {
    std::fprintf(stderr, "varnolt-split: %s. Try 'varnolt-split --help'.\n", message.c_str());
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
  return kExitUsage;
}

int RunJob(const varnolt::cli::Options& options) {
  std::string names;
  if (options.NamesFile) {
    std::string contents;
    if (const std::string refused = ReadNamesFile(*options.NamesFile, contents); !refused.empty()) {
      return UsageError(refused, true);
    }
    names = varnolt::cli::NamesTextFromFile(contents);
  }
  varnolt::cli::ConsoleReporter reporter(stderr, isatty(STDERR_FILENO) == 1, names);
  varnolt::wavesplit::SplitJob job;
  job.DialogHandle = &reporter;
  job.InputPath = options.InputPath;
  job.OutputFolder = options.OutputFolder;
  job.AnalyzeOnly = options.Action == Command::Analyze ? 1 : 0;
  job.SilenceSeconds = options.SilenceSeconds;
  job.MinTrackSeconds = options.MinTrackSeconds;

  InstallStopHandlers();
  switch (varnolt::wavesplit::RunSplitJob(job)) {
    case RunOutcome::Completed:
      if (job.AnalyzeOnly != 0) {
        std::fputs(varnolt::cli::ListForOutput(reporter.TrackNames()).c_str(), stdout);
      }
      return kExitCompleted;
    case RunOutcome::Stopped:
      return kExitSignalBase + stopSignal.load();
    case RunOutcome::InvalidInput:
    case RunOutcome::Failed:
      return kExitFailed;
  }
  return kExitFailed;
}

int RunCommand(const varnolt::cli::ParseResult& result) {
  if (!result.Parsed) {
    return UsageError(result.Error, result.PointToHelp);
  }
  switch (result.Parsed->Action) {
    case Command::Help:
      std::fputs(varnolt::cli::kUsage, stdout);
      return kExitCompleted;
    case Command::Version:
      std::printf("varnolt-split %s\n", varnolt::kVersionText);
      return kExitCompleted;
    case Command::Analyze:
    case Command::Split:
      return RunJob(*result.Parsed);
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  OccupyClosedStandardDescriptors();
  IgnoreWriteSignals();
  return CheckedExitStatus(RunCommand(varnolt::cli::ParseOptions({argv + 1, argv + argc})));
}
