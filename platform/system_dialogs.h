#pragma once

// The desktop's own dialogs and services: message boxes, the beep, the open-file dialog,
// the folder browser, and opening a web address or starting a program.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/dialog_window.h"

namespace varnolt::platform {

// Message box buttons and icons (combine one of each).
enum MessageBoxStyle : std::uint32_t {
  kMessageOk = 0x0,
  kMessageOkCancel = 0x1,
  kMessageYesNo = 0x4,
  kMessageIconError = 0x10,
  kMessageIconQuestion = 0x20,
  kMessageIconWarning = 0x30,
  kMessageIconInformation = 0x40,
};
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Shows a modal message box and returns the id of the button pressed (kIdOk, kIdCancel,
// kIdYes or kIdNo); closing it with Esc or the close box gives Cancel, or No/OK when the
// box has no Cancel button.
int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   std::uint32_t style);

// Sounds a short beep. The desktop decides the sound; frequency and length are requests.
void Beep(int frequency_hz, int duration_ms);
// Lets a test see each beep; an empty observer restores the real sound.
void ObserveBeeps(std::function<void(int frequency_hz, int duration_ms)> observer);

// Open-file dialog flags.
inline constexpr std::uint32_t kOpenFileMustExist = 0x1000;
inline constexpr std::uint32_t kOpenHideReadOnly = 0x4;

struct OpenFileRequest {
  std::string Caption;           // "" for the desktop's own title
  std::string File;              // proposed file in, chosen file out
  std::string InitialFolder;     // "" for the current directory
  std::string Filter;            // "Name|pattern[;pattern]|Name|pattern..."
  std::string DefaultExtension;  // added to a name typed without one; may be ""
  std::uint32_t Flags = 0;
};

// Runs the open-file dialog; true when the user chose a file (request.File holds it).
bool RunOpenFileDialog(WindowHandle owner, OpenFileRequest& request);

// Runs the folder browser with start_folder selected; returns the chosen folder as the
// desktop gives it, or "" when cancelled. The title, when given, is what the user is
// asked; it is the window title unless a caption is given.
std::string RunFolderBrowser(WindowHandle owner, const std::string& caption,
                             const std::string& title, const std::string& start_folder);

// Opens a web address in the desktop's browser; false when nothing could open it.
bool OpenWebAddress(const std::string& address);

// Starts a program detached from this process; false when it could not be started.
bool StartProgram(const std::string& program, const std::string& arguments);

}  // namespace varnolt::platform
