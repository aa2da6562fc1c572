#pragma once

// The main window: building it, its message handler and its commands, and the program's
// start (RunApplication).
//
// One SplitJob serves every run. The window fills it only while no run is active and
// starts the engine's WorkerThread with it on a thread of its own; the worker reaches
// the window through a RunReporter whose calls are carried out on the window's thread.

#include <optional>
#include <string>

#include "platform/dialog_window.h"
#include "wavesplit/split_job.h"

namespace varnolt::app {

inline constexpr char kSilencePrompt[] =
    "Please enter the length of silence (in seconds) for which to divide the tracks, you "
    "must enter between 1 and 60 seconds...";
inline constexpr char kMinTrackPrompt[] =
    "Please enter the minimum length of output tracks (in seconds), smaller lengths are "
    "discarded...";
inline constexpr char kMissingInputStatus[] = " A valid input wave file is required to continue";
inline constexpr char kReadyStatus[] = " Ready.";
inline constexpr char kDescription[] = "Divides a wave file into separate tracks";
inline constexpr char kOwnershipNotice[] = "Copyright (c) the Varnolt developers.";
inline constexpr char kBrowseFolderTitle[] = "Select a destination folder to save files";
inline constexpr char kWaveFilter[] = "Wave Files (*.wav)|*.wav";
inline constexpr char kWaveExtension[] = "wav";

// Builds the main window hidden, with its controls filled from the settings file.
platform::WindowHandle BuildMainWindow();

// The main window's message handler: Initialize, the commands, Close.
void MainWindowCallback(platform::WindowHandle window, platform::DialogMessage message, int id,
                        int code);

void BrowseInput(platform::WindowHandle window);
void BrowseFolder(platform::WindowHandle window);
void StartRun(platform::WindowHandle window, int command);

// The one job of the program, for the commands and the tests.
wavesplit::SplitJob& CurrentJob();

// Works out the settings file, runs the main window until it closes, and returns.
// initialInput, a file named on the command line, goes to the top of the input list as a
// browsed file would.
void RunApplication(const std::optional<std::string>& initialInput);

}  // namespace varnolt::app
