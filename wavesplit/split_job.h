#pragma once

// The splitting engine: one run reads a WAV file in 1024-byte blocks, finds the tracks
// between blocks of digital silence (all zero bytes), and either lists them (analyse) or
// writes one WAV file per kept track (split).
//
// A run talks to whoever started it only through a RunReporter: the status line, the
// run controls, and the track-names text. The desktop window, the command line and the
// tests each hand in their own, so the engine never needs a window.
//
// Threads: the front end fills the SplitJob while no run is active and starts
// WorkerThread on a thread of its own. The two flags below are the only state the front
// end and the worker share while the run goes on.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "wavesplit/track_span.h"

namespace varnolt::wavesplit {

enum class StatusKind {
  Message,   // a lasting text: start, result, failure
  Progress,  // " Processing file: …", replaced by the next one
};

class RunReporter {
 public:
  virtual ~RunReporter() = default;

  // Replaces the status line. Every text the worker shows begins with one space.
  virtual void ShowStatus(const std::string& text, StatusKind kind) = 0;

  // Enables the controls when JobRunning is 0 and disables them otherwise; the Split
  // button reads "Stop" while a run is active.
  virtual void UpdateRunControls() = 0;

  // The whole track-names text, lines separated by CR LF.
  virtual std::string ReadTrackNames() = 0;
  virtual void ReplaceTrackNames(const std::string& text) = 0;
};

struct SplitJob {
  RunReporter* DialogHandle = nullptr;
  std::string InputPath;
  std::string OutputFolder;  // without trailing "/" or "\"
  std::uint8_t AnalyzeOnly = 0;
  std::int64_t SilenceSeconds = 3;
  std::int64_t MinTrackSeconds = 30;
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
};

// Non-zero while a worker runs. The worker raises it first and clears it at its end.
extern std::atomic<int> JobRunning;
// Set by the front end to ask the running worker to stop; the worker clears it at its end.
extern std::atomic<int> StopRequested;

enum class RunOutcome {
  Completed,
  Stopped,
  InvalidInput,  // not a RIFF/WAVE file
  Failed,        // " Operation failed: …"
};

// Runs one analyse or split run to its end on the calling thread and says how it ended.
// The calling thread's priority is lowered one step for the rest of its life.
RunOutcome RunSplitJob(const SplitJob& job);

// Thread entry for a run started from the window. Always returns 0; everything else a
// run produces goes to files and to the reporter.
int WorkerThread(const SplitJob* job);

}  // namespace varnolt::wavesplit
