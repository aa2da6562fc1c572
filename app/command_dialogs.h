#pragma once

// The four small dialogs the main window's commands open, with the program's own texts,
// sizes and limits: the input box and the About box are built here from dialog templates,
// the open-file dialog and the folder browser are the desktop's own
// (platform/qt/system_dialogs.h) given the program's defaults. Each is modal to its owner,
// blocks until the user has finished and shows no error of its own.

#include <optional>
#include <string>

#include "platform/qt/dialog_window.h"

namespace varnolt::app {

// The desktop's open-file dialog. filter is "Name|pattern|Name|pattern..."; the default
// extension is added to a name typed without one. It starts in the folder of the
// proposed file when that holds a path and the folder exists, else in initialFolder (the
// current folder when ""). Returns the chosen path, or nothing when the user cancelled.
std::optional<std::string> ShowOpenFileDialog(platform::WindowHandle owner,
                                              const std::string& caption,
                                              const std::string& proposedFile,
                                              const std::string& initialFolder,
                                              const std::string& filter,
                                              const std::string& defaultExtension);

// The desktop's folder browser, starting at startFolder. Returns the chosen folder
// without trailing "/" or "\" (so the root folder comes back as ""), or "" on cancel.
std::string ShowFolderBrowser(platform::WindowHandle owner, const std::string& caption,
                              const std::string& title, const std::string& startFolder);

// A one-line prompt with OK and Cancel. Returns the answer, or "" when cancelled; with a
// length limit (0 for none) the user cannot type more, and the answer is cut to it.
std::string ShowInputBox(platform::WindowHandle owner, const std::string& prompt,
                         const std::string& title, const std::string& proposed, int limit);

// The About box: icon, name and version, description, notice (lines separated by CR LF)
// and the maker's web address, which opens in the browser when clicked.
void ShowAboutBox(platform::WindowHandle owner, const std::string& product,
                  const std::string& version, const std::string& description,
                  const std::string& notice, const std::string& iconName);

}  // namespace varnolt::app
