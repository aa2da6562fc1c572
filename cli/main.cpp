// varnolt-split: the splitting engine on the command line. It runs the same run as the
// window's Analyze and Split buttons, with the terminal in place of the window.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/console_reporter.h"
#include "cli/options.h"
#include "platform/thread_priority.h"
#include "varnolt/product.h"
#include "wavesplit/split_job.h"

namespace {

using varnolt::cli::Command;
using varnolt::wavesplit::RunKind;
using varnolt::wavesplit::RunOutcome;

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// The flags of the program's one run. The Ctrl+C handler reaches them only through this
// static object: a signal handler gets no argument to carry them in.
varnolt::wavesplit::RunControl runControl;

// Ctrl+C asks for a stop exactly as the window's Stop button does; the run then ends as a
// stopped run. A second Ctrl+C ends the program at once.
void RequestStop(int /*signal*/) {
  runControl.RequestStop();
}

void InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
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
    if (!ReadWholeFile(*options.NamesFile, contents)) {
      return UsageError("cannot read the names file '" + *options.NamesFile + "'", true);
    }
    names = varnolt::cli::NamesTextFromFile(contents);
  }
  varnolt::cli::ConsoleReporter reporter(stderr, isatty(STDERR_FILENO) == 1, names);
  varnolt::wavesplit::SplitJob job;
  job.InputPath = options.InputPath;
  job.OutputFolder = options.OutputFolder;
  job.Kind = options.Action == Command::Analyze ? RunKind::Analyze : RunKind::Split;
  job.SilenceSeconds = options.SilenceSeconds;
  job.MinTrackSeconds = options.MinTrackSeconds;

  InstallStopHandler();
  // The run is this thread's only work; one step down, as the window's worker thread runs.
  varnolt::platform::LowerCurrentThreadPriority();
  switch (varnolt::wavesplit::RunSplitJob(job, reporter, runControl)) {
    case RunOutcome::Completed:
      if (job.Kind == RunKind::Analyze) {
        std::fputs(varnolt::cli::ListForOutput(reporter.TrackNames()).c_str(), stdout);
      }
      return kExitCompleted;
    case RunOutcome::Stopped:
      return kExitInterrupted;
    case RunOutcome::InvalidInput:
    case RunOutcome::Failed:
      return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const auto result = varnolt::cli::ParseOptions({argv + 1, argv + argc});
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
