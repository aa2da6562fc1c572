#pragma once

// The splitting engine: one run reads a WAV file in 1024-byte blocks, finds the tracks
// between blocks of digital silence (all zero bytes), and either lists them (analyse) or
// writes one WAV file per kept track (split).
//
// A run is started by a front end (the desktop window, the command line, a test) with
// three things it owns:
// - the SplitJob, the run's parameters, which it fills while no run is active;
// - a Reporter, through which the run shows its status texts, switches the run controls
//   and reads and replaces the track-names text, so the engine never needs a window;
// - a RunControl, the two flags the front end and the running worker share: whether a run
//   is going on, and whether the front end asked it to stop.
// RunSplitJob runs on whatever thread the front end gives it; the engine keeps no state
// of its own between runs.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "wavesplit/error_text.h"
#include "wavesplit/track_span.h"
#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {

// Second counts a run uses until the user enters others.
inline constexpr std::int64_t kDefaultSilenceSeconds = 3;
inline constexpr std::int64_t kDefaultMinTrackSeconds = 30;

enum class StatusKind {
  Message,   // a lasting text: start, result, failure
  Progress,  // " Processing file: …", replaced by the next one
};

class Reporter {
 public:
  virtual ~Reporter() = default;

  // Replaces the status line. Every text the worker shows begins with one space.
  virtual void ShowStatus(const std::string& text, StatusKind kind) = 0;

  // Called at the end of a completed analysis with the track list.
  virtual void ReplaceTrackNames(const std::string& text) = 0;

  // Called once when a run fails, right after its " Operation failed: " text, with what
  // failed: the error and the file or folder it concerned, for a front end that names
  // them. The status text stays as it is.
  virtual void FailureDetail(const RunFailure& /*failure*/) {}
};

// The flags of one front end's runs. Running is raised by the run as its first action (a
// front end may raise it earlier, when it starts the thread) and cleared at its end; a
// stop is asked for by the front end and taken, that is cleared, by the run at its end.
// A stop belongs to the run it was asked of: raising the running flag clears any request
// left over, so a Stop that arrives after a run has ended (the front end had not yet
// heard of the end) never reaches the next run. A front end therefore decides between
// Stop and a new run by what it knows of its own worker, not by the running flag, which
// the worker clears on its own thread. Both are lock-free atomics, so a signal handler
// may ask for a stop.
class RunControl {
 public:
  bool IsRunning() const { return running_.load(); }
  bool IsStopRequested() const { return stopRequested_.load(); }

  // Front end: asks the running worker to stop at its next block.
  void RequestStop() { stopRequested_.store(true); }

  // Run (or the front end that starts it): a run is going on. The first call of a run, the
  // one that raises the flag, drops a stop request left over from before; a later call of
  // the same run keeps a stop asked for since.
  void MarkRunning() {
    if (!running_.exchange(true)) {
      stopRequested_.store(false);
    }
  }
  // Run: clears the running flag first and then takes any stop request, so that a Stop
  // pressed late cannot carry over into the next run. Returns whether a stop was asked for.
  bool MarkEnded() {
    running_.store(false);
    return stopRequested_.exchange(false);
  }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
};

enum class RunKind {
  Analyze,  // lists the tracks found in the track-names text, writes nothing
  Split,    // writes one file per kept track
};

struct SplitJob {
  std::string InputPath;
  std::string OutputFolder;  // without trailing "/" or "\"
  RunKind Kind = RunKind::Split;
  std::int64_t SilenceSeconds = kDefaultSilenceSeconds;
  std::int64_t MinTrackSeconds = kDefaultMinTrackSeconds;
  // The whole track-names text, lines separated by CR LF, as the front end read it when it
  // started the run: a split names its tracks by it.
  std::string TrackNames;
  // Command-line additions; the window leaves them as they are, which keeps every run as
  // described above.
  //
  // A level threshold in dB relative to full scale: silence is then every sample of every
  // channel at or below it for at least SilenceSeconds, and a track after a silence
  // starts at its first sample frame above it.
  std::optional<double> ThresholdDb;
  // Each kept track file gets a LIST/INFO chunk with its title, number and album.
  bool Tags = false;
  // Told about every track span as the run closes it.
  SpanSink* Spans = nullptr;
  // The largest size a RIFF header states; a track file past it is written as RF64. Only
  // tests lower it, to take that path without writing gigabytes.
  std::uint64_t RiffSizeLimit = kRiffSizeLimit;
};

enum class RunOutcome {
  Completed,
  Stopped,
  InvalidInput,  // not a RIFF/WAVE file
  Failed,        // " Operation failed: …"
};

// Runs one analyse or split run to its end on the calling thread and says how it ended.
// Everything else the run produces goes to files and to the reporter. It leaves the
// thread's priority alone: a front end that runs it in the background lowers the
// priority of the thread it starts.
RunOutcome RunSplitJob(const SplitJob& job, Reporter& reporter, RunControl& control);

}  // namespace varnolt::wavesplit
