#pragma once

// Control ids and fixed values of the main window and its commands.

#include <cstdint>

#include "platform/dialog_window.h"

namespace varnolt::app {

// Control ids. IDOK and IDCANCEL are the standard dialog commands, so Enter gives Split
// and Esc gives Exit. No control carries the id 104.
inline constexpr int IDOK = platform::kIdOk;
inline constexpr int IDCANCEL = platform::kIdCancel;
inline constexpr int IDC_INPUT_FILE = 100;
inline constexpr int IDC_OUTPUT_FOLDER = 101;
inline constexpr int IDC_BROWSE_INPUT = 102;
inline constexpr int IDC_BROWSE_FOLDER = 103;
inline constexpr int IDC_ABOUT_BUTTON = 105;
inline constexpr int IDC_INPUT_CAPTION = 106;
inline constexpr int IDC_FOLDER_CAPTION = 107;
inline constexpr int IDC_NAMES_CAPTION = 108;
inline constexpr int IDC_STATUS = 109;
inline constexpr int IDC_ANALYZE = 110;
inline constexpr int IDC_TRACK_NAMES = 111;
inline constexpr int IDC_UPDATE_BUTTON = 112;

// The window icon and the About box's picture.
inline constexpr char kIconName[] = "#100";

// Main window size in dialog units.
inline constexpr int kMainWindowWidth = 310;
inline constexpr int kMainWindowHeight = 200;

// Second counts a run starts from when the window opens.
inline constexpr std::int64_t kStartSilenceSeconds = 3;
inline constexpr std::int64_t kStartMinTrackSeconds = 30;
// Most characters the user can type in either seconds prompt.
inline constexpr int kSecondsAnswerLimit = 2;

// The beep for a missing input file.
inline constexpr int kMissingInputBeepHz = 200;
inline constexpr int kMissingInputBeepMs = 50;

// What the update wizard asks of the main window when it returns.
inline constexpr int kUpdateCloseNow = 2;

}  // namespace varnolt::app
