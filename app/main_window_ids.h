#pragma once

// Control ids and fixed values of the main window and its commands.

#include "platform/qt/dialog_window.h"

namespace varnolt::app {

// The main window's controls. The Split and Exit buttons carry the standard dialog
// commands, so Enter gives Split and Esc gives Exit. No control carries the id 104.
enum class ControlId : int {
  SplitButton = platform::kIdOk,
  ExitButton = platform::kIdCancel,
  InputFile = 100,
  OutputFolder = 101,
  BrowseInput = 102,
  BrowseFolder = 103,
  AboutButton = 105,
  InputCaption = 106,
  FolderCaption = 107,
  NamesCaption = 108,
  Status = 109,
  AnalyzeButton = 110,
  TrackNames = 111,
  UpdateButton = 112,
};

// The id the dialog layer knows the control by.
constexpr int Id(ControlId control) {
  return static_cast<int>(control);
}

// The window icon and the About box's picture.
inline constexpr char kIconName[] = "#100";

// Main window size in dialog units.
inline constexpr int kMainWindowWidth = 310;
inline constexpr int kMainWindowHeight = 200;

// Most characters the user can type in either seconds prompt.
inline constexpr int kSecondsAnswerLimit = 2;

// The beep for a missing input file.
inline constexpr int kMissingInputBeepHz = 200;
inline constexpr int kMissingInputBeepMs = 50;

}  // namespace varnolt::app
