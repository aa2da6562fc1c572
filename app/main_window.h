#pragma once

// The main window of the desktop program: its fourteen controls, its commands and its
// runs.
//
// Each button is wired to a member function through the dialog layer's click handlers.
// Split and Analyze start a run (StartRun): the window asks for the two second counts,
// checks the input, fills its SplitJob and hands it to its RunWorker (run_worker.h), which
// runs the engine on a thread of its own and reports back through queued signals. While a
// run is active the same buttons ask it to stop through the window's RunControl. Closing
// the window during a run asks the run to stop and closes the window, saving the
// settings, once the worker has finished. A WAV file dropped on the window becomes the
// input and a dropped folder the output folder, as if browsed for.
//
// A run that completes without a track is followed by a measurement of the recording's
// levels and a dialog that says why and, when a measured level would find tracks, offers
// it (level_offer.h). An accepted level stays with its input until the input box names
// another file, and is kept in the settings beside the last input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/level_offer.h"
#include "app/main_window_ids.h"
#include "app/run_worker.h"
#include "platform/qt/dialog_window.h"
#include "update/pending_setup.h"
#include "wavesplit/seconds_input.h"
#include "wavesplit/split_job.h"

namespace varnolt::app {

inline constexpr char kSilencePrompt[] =
    "Please enter the length of silence (in seconds) for which to divide the tracks, you "
    "must enter between 1 and 60 seconds...";
inline constexpr char kDescription[] = "Divides a wave file into separate tracks";
inline constexpr char kOwnershipNotice[] = "Copyright (c) the Varnolt developers.";

class MainWindow {
 public:
  // Builds the window hidden, its boxes filled from the settings file.
  MainWindow();
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Puts path at the top of the input list and into the input box, as a browse does; an
  // entry of the same text already listed moves there rather than being listed again.
  void UseInputFile(const std::string& path);

  // Shows the window and runs it until it has closed: the settings are saved by then and
  // no run is left. The window is gone afterwards.
  void Exec();

  // The dialog window, until Exec returns.
  platform::WindowHandle Window() const { return window_; }
  const wavesplit::SplitJob& Job() const { return job_; }
  const wavesplit::RunControl& RunFlags() const { return control_; }
  const RunWorker& Worker() const { return worker_; }
  // The level of silence accepted for the input in the box, if any; every run of that
  // input uses it.
  std::optional<int> SilenceLevel() const;
  // The setup program an update downloaded, to be started once the window is gone.
  const update::PendingSetupPath& PendingSetup() const { return pendingSetup_; }

 private:
  void AddControls();
  void WireCommands();
  void WireWorker();

  void BrowseInput();
  void BrowseFolder();
  void StartRun(wavesplit::RunKind kind);
  void Update();
  void About();
  void Exit();
  bool TakeDrop(const std::vector<std::string>& paths, platform::DropStage stage);

  bool AskSeconds(const char* prompt, std::int64_t& seconds,
                  wavesplit::SecondsAnswer (*readAnswer)(std::string_view));
  bool MayClose();
  void StartWorker();
  void ShowRunControls(bool running);
  void OnWorkerFinished();
  void OfferLevel(const wavesplit::LevelMeasurement& measurement);

  std::string Text(ControlId control) const;
  void SetText(ControlId control, const std::string& text);

  platform::WindowHandle window_ = nullptr;
  wavesplit::SplitJob job_;
  wavesplit::RunControl control_;
  RunWorker worker_;
  bool closeAfterRun_ = false;
  // What the last run saw, the measurement that follows a run without a track, and the
  // level the user accepted with the input it belongs to.
  RunFindings findings_;
  LevelSurvey survey_{
      [this](const wavesplit::LevelMeasurement& measured) { OfferLevel(measured); }};
  struct AcceptedLevel {
    std::string Input;
    int LevelDb = 0;
  };
  std::optional<AcceptedLevel> level_;
  update::PendingSetupPath pendingSetup_;
};

// Works out the settings file, runs the main window until it closes, and returns.
// initialInput, a file named on the command line, goes to the top of the input list as a
// browsed file would.
void RunApplication(const std::optional<std::string>& initialInput);

}  // namespace varnolt::app
