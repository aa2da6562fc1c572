#pragma once

// The main window's background run, wired in one place: the thread, the stop flag and the
// hand-back of every report to the window's thread.
//
// Start runs the engine on a new QThread started at low priority. The engine reports
// through this object, and each report becomes a queued signal: Qt delivers it on the
// window's thread, in the order the run sent it, and the worker never waits for the
// window. The track names are read on the window's thread before the thread starts; the
// names box is disabled during a run, so the run reads the same text. A stop is asked for
// through the window's RunControl, and the end of the thread arrives as Finished, after
// every report of the run. The window thread never waits for a running worker.

#include <QObject>
#include <atomic>
#include <string>

#include "wavesplit/split_job.h"

class QThread;

namespace varnolt::app {

class RunWorker : public QObject, private wavesplit::Reporter {
  Q_OBJECT

 public:
  RunWorker() = default;
  // Waits for a thread that is still running (a window destroyed without being run).
  ~RunWorker() override;
  RunWorker(const RunWorker&) = delete;
  RunWorker& operator=(const RunWorker&) = delete;

  // Starts a run of job on a new thread. The control is marked running before the thread
  // starts, which also drops a stop asked for after the last run ended; the run clears it
  // at its end. The window sets its controls for a run when it starts one and when
  // Finished arrives.
  void Start(const wavesplit::SplitJob& job, wavesplit::RunControl& control);

  // True from Start until Finished has been delivered.
  bool IsActive() const { return thread_ != nullptr; }
  // How the last run ended; read it once Finished has been delivered.
  wavesplit::RunOutcome LastOutcome() const { return lastOutcome_.load(); }

 Q_SIGNALS:
  void StatusShown(const std::string& text);
  void TrackNamesReplaced(const std::string& text);
  void Finished();

 private:
  // The run's reports, called on the worker thread.
  void ShowStatus(const std::string& text, wavesplit::StatusKind kind) override;
  void ReplaceTrackNames(const std::string& text) override;

  QThread* thread_ = nullptr;
  std::atomic<wavesplit::RunOutcome> lastOutcome_{wavesplit::RunOutcome::Completed};
};

}  // namespace varnolt::app
