#pragma once

// The settings file "Varnolt.ini": what the user last had in the main window, carried
// from one start of the program to the next.
//
// [Settings] holds the texts of the two combo boxes' edit fields ("LastWave",
// "LastFolder"), an always empty "LastSeconds" and the level of silence accepted for the
// last input ("SilenceLevel", only once a level was kept); [InputFiles], [OutputFolders] and
// [OutputFiles] hold numbered lists (keys 1, 2, ... without gaps): the two drop-down
// lists and the lines of the track-names box. A list ends at its first missing key; the
// two drop-down lists end at an empty value as well, while in [OutputFiles] an empty
// value is a blank line, so names typed after a blank line come back. The file is read while the
// window is built and written in full each time it closes; nothing of it is kept in memory in
// between.

#include <optional>
#include <string>

#include "platform/qt/dialog_window.h"

namespace varnolt::app {

// The settings file of the running program, in its application folder: beside the
// executable for a portable copy that may write there, otherwise (and always for an
// installed copy) in $XDG_CONFIG_HOME/varnolt; see platform::ChooseApplicationFolder.
std::string SettingsFilePath();

// The settings file the program uses; set once at start-up (tests point it elsewhere).
void UseSettingsFile(const std::string& path);
const std::string& SettingsFile();

// The three steps of loading, each run right after its box is created.
void LoadInputFileSettings(platform::WindowHandle window);
void LoadOutputFolderSettings(platform::WindowHandle window);
void LoadTrackNameSettings(platform::WindowHandle window);

// The level of silence accepted for the last input ("SilenceLevel" in [Settings]), in
// whole dB from -200 to 0; empty when none was kept or the value is not such a level.
std::optional<int> LoadSilenceLevelSetting();

// silenceLevel is written beside the last input; without one, a "SilenceLevel" the file
// holds is emptied, and a file without the key gets none.
void SaveSettings(platform::WindowHandle window, std::optional<int> silenceLevel = std::nullopt);

}  // namespace varnolt::app
