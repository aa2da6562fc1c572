// varnolt-split: the splitting engine on the command line. It runs the same run as the
// window's Analyze and Split buttons, with the terminal in place of the window.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/console_reporter.h"
#include "cli/failure_detail.h"
#include "cli/measured_level.h"
#include "cli/names_list.h"
#include "cli/no_track_hint.h"
#include "cli/options.h"
#include "cli/run_notes.h"
#include "cli/span_formats.h"
#include "platform/thread_priority.h"
#include "varnolt/product.h"
#include "wavesplit/paced_reporter.h"
#include "wavesplit/split_job.h"
#include "wavesplit/track_names.h"

namespace {

using varnolt::cli::Command;
using varnolt::wavesplit::RunKind;
using varnolt::wavesplit::RunOutcome;

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;  // a run stopped by a signal exits 128 + its number

// The flags of the program's one run. The signal handlers reach them only through this
// static object: a signal handler gets no argument to carry them in.
varnolt::wavesplit::RunControl runControl;

// The first signal that asked for a stop; it gives the exit status.
std::atomic<int> stopSignal{0};

// Ctrl+C, SIGTERM (kill, timeout) and SIGHUP (the terminal went away) ask for a stop
// exactly as the window's Stop button does; the run then ends as a stopped run, with the
// current track finished or dropped. A second such signal ends the program at once.
void RequestStop(int signalNumber) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signalNumber);
  runControl.RequestStop();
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

// What the command line takes from the spans of a run: the chosen analysis output, the
// number of tracks kept, and what the line about no track found needs.
class SpanObserver final : public varnolt::wavesplit::SpanSink {
 public:
  explicit SpanObserver(varnolt::cli::SpanListWriter* output) : output_(output) {}

  void InputRead(const varnolt::wavesplit::InputDescription& input) override {
    input_ = input;
    if (const auto warning = varnolt::cli::ShortInputWarning(input)) {
      std::fprintf(stderr, "%s\n", warning->c_str());
    }
    if (output_ != nullptr) {
      output_->InputRead(input);
    }
  }
  void SpanClosed(const varnolt::wavesplit::TrackSpanRecord& span) override {
    if (output_ != nullptr) {
      output_->SpanClosed(span);
    }
    lastSpan_ = span;
    kept_ += span.Kept ? 1 : 0;
    if (span.ClosedBySilence) {
      ++facts_.SilencesFound;
      facts_.LongestClosedSeconds =
          std::max(facts_.LongestClosedSeconds, span.EndSeconds - span.StartSeconds);
    }
  }

  std::int64_t Kept() const { return kept_; }
  varnolt::cli::NoTrackFacts& Facts() { return facts_; }

  // After a stopped split, the line that names the file the stop cut short, if any.
  std::optional<std::string> CutShortNote() const {
    return lastSpan_ ? varnolt::cli::CutShortNote(*lastSpan_, input_) : std::nullopt;
  }

 private:
  varnolt::cli::SpanListWriter* output_;
  varnolt::wavesplit::InputDescription input_;
  std::optional<varnolt::wavesplit::TrackSpanRecord> lastSpan_;
  std::int64_t kept_ = 0;
  varnolt::cli::NoTrackFacts facts_;
};

// Says on stderr why a completed run found no track.
void ExplainNoTrack(const varnolt::cli::Options& options, SpanObserver& observer) {
  varnolt::cli::NoTrackFacts& facts = observer.Facts();
  facts.ThresholdDb = options.ThresholdDb;
  facts.SilenceSeconds = options.SilenceSeconds;
  facts.MinTrackSeconds = options.MinTrackSeconds;
  if (facts.SilencesFound == 0) {
    varnolt::cli::SurveyInput(options.InputPath, facts);
  }
  std::fprintf(stderr, "%s\n", varnolt::cli::NoTrackHint(facts).c_str());
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "varnolt-split: %s. Try 'varnolt-split --help'.\n", message.c_str());
  return kExitUsage;
}

int RunJob(const varnolt::cli::Options& given) {
  varnolt::cli::Options options = given;
  std::string names;
  if (options.NamesFile) {
    const auto list = varnolt::cli::ReadNamesList(*options.NamesFile, STDIN_FILENO);
    if (!list.Text) {
      return UsageError(list.Error);
    }
    names = *list.Text;
  }
  // --threshold auto: one more pass over the input chooses the level; an input that
  // cannot be measured is left to the run, which says why.
  std::optional<varnolt::cli::MeasuredThreshold> measured;
  if (options.AutoThreshold) {
    measured = varnolt::cli::MeasureThreshold(options.InputPath, options.SilenceSeconds);
    options.ThresholdDb = measured->ThresholdDb;
    if (!measured->Line.empty()) {
      std::fprintf(stderr, "%s\n", measured->Line.c_str());
    }
  }
  varnolt::cli::ConsoleReporter reporter(stderr, isatty(STDERR_FILENO) == 1);
  varnolt::wavesplit::SplitJob job;
  job.InputPath = options.InputPath;
  job.OutputFolder = options.OutputFolder;
  job.Kind = options.Action == Command::Analyze ? RunKind::Analyze : RunKind::Split;
  job.SilenceSeconds = options.SilenceSeconds;
  job.MinTrackSeconds = options.MinTrackSeconds;
  job.TrackNames = std::move(names);
  job.ThresholdDb = options.ThresholdDb;
  job.Tags = options.Tags;
  // The text list is the window's names text, as it always was; the other formats are
  // built from the spans.
  std::optional<varnolt::cli::SpanListWriter> output;
  const auto spanFormat = varnolt::cli::SpanFormatOf(options.Format);
  if (job.Kind == RunKind::Analyze && spanFormat) {
    output.emplace(*spanFormat, varnolt::wavesplit::BaseTitle(options.InputPath));
    if (measured && measured->Measured) {
      output->SetMeasuredLevel(
          measured->Found ? std::optional(measured->ThresholdDb) : std::nullopt, measured->FloorDb);
    }
  }
  SpanObserver observer(output ? &*output : nullptr);
  job.Spans = &observer;

  // Raised before the handlers are in place, so that a signal from here on is taken by
  // the run rather than dropped as left over from before it.
  runControl.MarkRunning();
  InstallStopHandlers();
  // The run is this thread's only work; one step down, as the window's worker thread runs.
  varnolt::platform::LowerCurrentThreadPriority();
  // A terminal gets at most about ten progress lines a second, however fast the disk.
  varnolt::wavesplit::PacedReporter paced(reporter);
  switch (varnolt::wavesplit::RunSplitJob(job, paced, runControl)) {
    case RunOutcome::Completed:
      // A measured level that found nothing quiet has said why in its own line.
      if (observer.Kept() == 0 && !(measured && measured->Measured && !measured->Found)) {
        ExplainNoTrack(options, observer);
      }
      if (output) {
        const auto written = output->Finish();
        if (!written.Error.empty()) {
          std::fprintf(stderr, "varnolt-split: %s\n", written.Error.c_str());
          return kExitFailed;
        }
        std::fputs(written.Text.c_str(), stdout);
      } else if (job.Kind == RunKind::Analyze) {
        std::fputs(varnolt::cli::ListForOutput(reporter.TrackNames()).c_str(), stdout);
      }
      return kExitCompleted;
    case RunOutcome::Stopped:
      if (job.Kind == RunKind::Split) {
        if (const auto note = observer.CutShortNote()) {
          std::fprintf(stderr, "%s\n", note->c_str());
        }
      }
      return kExitSignalBase + stopSignal.load();
    case RunOutcome::Failed:
      if (reporter.Failure()) {
        std::fprintf(
            stderr, "%s\n",
            varnolt::cli::FailureDetail(*reporter.Failure(), job.InputPath, job.OutputFolder)
                .c_str());
      }
      return kExitFailed;
    case RunOutcome::InvalidInput:
      return kExitFailed;
  }
  return kExitFailed;
}

int RunCommand(const varnolt::cli::ParseResult& result) {
  if (!result.Parsed) {
    return UsageError(result.Error);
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
