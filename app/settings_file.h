#pragma once

// The settings file "Varnolt.ini": what the user last had in the main window, carried
// from one start of the program to the next.
//
// [Settings] holds the texts of the two combo boxes' edit fields ("LastWave",
// "LastFolder") and an always empty "LastSeconds"; [InputFiles], [OutputFolders] and
// [OutputFiles] hold numbered lists (keys 1, 2, ... without gaps): the two drop-down
// lists and the lines of the track-names box. The file is read while the window is built
// and written in full each time it closes; nothing of it is kept in memory in between.

#include <string>
#include <vector>

#include "platform/dialog_window.h"

namespace varnolt::app {

inline constexpr char kSettingsFileName[] = "Varnolt.ini";
// Every value passes through a buffer of this many bytes, so it holds at most 1023.
inline constexpr std::size_t kSettingsValueBuffer = 1024;

// The settings file of the running program, in its application folder: beside the
// executable for a portable copy that may write there, otherwise (and always for an
// installed copy) in $XDG_CONFIG_HOME/varnolt; see platform::ChooseApplicationFolder.
std::string SettingsFilePath();

// The settings file the program uses; set once at start-up (tests point it elsewhere).
void UseSettingsFile(const std::string& path);
const std::string& SettingsFile();

std::string ReadSetting(const std::string& key);
void WriteSetting(const std::string& key, const std::string& value);
// The entries of keys 1, 2, ... up to the first missing or empty one.
std::vector<std::string> ReadNumberedList(const std::string& section);
// Replaces the section with keys 1 to n; an empty list leaves it removed.
void WriteNumberedList(const std::string& section, const std::vector<std::string>& items);

// The three steps of loading, each run right after its box is created.
void LoadInputFileSettings(platform::WindowHandle window);
void LoadOutputFolderSettings(platform::WindowHandle window);
void LoadTrackNameSettings(platform::WindowHandle window);
// All three steps at once, for a window whose boxes all exist.
void LoadSettings(platform::WindowHandle window);

void SaveSettings(platform::WindowHandle window);

// The track-names text split at every CR LF pair (a lone CR or LF stays in its line).
std::vector<std::string> SplitAtCrLf(const std::string& text);

}  // namespace varnolt::app
