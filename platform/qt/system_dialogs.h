#pragma once

// The desktop's own dialogs and services, as Qt offers them and with no text of the
// program's: message boxes, the beep, the open-file dialog, the folder browser, and
// opening a web address. The dialogs the program builds itself are in dialog_window.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/dialog_window.h"

namespace varnolt::platform {

// Message box buttons and icons (combine one of each).
enum MessageBoxStyle : std::uint32_t {
  kMessageOk = 0x0,
  kMessageOkCancel = 0x1,
  kMessageIconError = 0x10,
  kMessageIconQuestion = 0x20,
  kMessageIconWarning = 0x30,
  kMessageIconInformation = 0x40,
};

// Shows a modal message box and returns the id of the button pressed (kIdOk or
// kIdCancel); closing it with Esc or the close box gives kIdCancel, or kIdOk when the box
// has no Cancel button.
int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   std::uint32_t style);

// Sounds a short beep. The desktop decides the sound; frequency and length are requests.
void Beep(int frequencyHz, int durationMs);
// Lets a test see each beep; an empty observer restores the real sound.
void ObserveBeeps(std::function<void(int frequencyHz, int durationMs)> observer);

struct OpenFileRequest {
  std::string Caption;           // "" for the desktop's own title
  std::string ProposedFile;      // may be ""
  std::string InitialFolder;     // "" for the current directory
  std::string Filter;            // "Name|pattern[;pattern]|Name|pattern..."
  std::string DefaultExtension;  // added to a name typed without one; may be ""
};

// Runs the open-file dialog; the chosen file, or nothing when the user cancelled. The
// file need not exist yet: a name typed in full is taken as it is. A proposed file that
// holds a path opens the dialog in that file's folder, when the folder exists.
std::optional<std::string> RunOpenFileDialog(WindowHandle owner, const OpenFileRequest& request);

// Runs the folder browser with startFolder selected; returns the chosen folder as the
// desktop gives it, or "" when cancelled. The title, when given, is what the user is
// asked; it is the window title unless a caption is given.
std::string RunFolderBrowser(WindowHandle owner, const std::string& caption,
                             const std::string& title, const std::string& startFolder);

// Opens a web address in the desktop's browser; false when nothing could open it.
bool OpenWebAddress(const std::string& address);

}  // namespace varnolt::platform
