#pragma once

// The four small dialogs the main window's commands open. Each is modal to its owner,
// blocks until the user has finished and shows no error of its own.

#include <cstdint>
#include <string>

#include "platform/dialog_window.h"

namespace varnolt::app {

// The desktop's open-file dialog. filter is "Name|pattern|Name|pattern..."; file is the
// proposed file in and the chosen path out. Returns non-zero when a file was chosen.
int ShowOpenFileDialog(platform::WindowHandle owner, const std::string& caption, std::string& file,
                       const std::string& initial_folder, const std::string& filter,
                       const std::string& default_extension, std::uint32_t& flags);

// The desktop's folder browser, starting at start_folder. Returns the chosen folder
// without trailing "/" or "\" (so the root folder comes back as ""), or "" on cancel.
std::string ShowFolderBrowser(platform::WindowHandle owner, const std::string& caption,
                              const std::string& title, const std::string& start_folder);

// A one-line prompt with OK and Cancel. Returns the answer, or "" when cancelled; with a
// length limit (0 for none) the user cannot type more, and the answer is cut to it.
std::string ShowInputBox(platform::WindowHandle owner, const std::string& prompt,
                         const std::string& title, const std::string& proposed, int limit);

// The About box: icon, name and version, description, notice (lines separated by CR LF)
// and the maker's web address, which opens in the browser when clicked.
void ShowAboutBox(platform::WindowHandle owner, const std::string& product,
                  const std::string& version, const std::string& description,
                  const std::string& notice, const std::string& icon_name);

// Ids and sizes of the two dialogs built here, in dialog units.
inline constexpr int kInputBoxAnswerId = 100;
inline constexpr int kAboutAddressId = 100;
inline constexpr int kAboutLineHeight = 10;
inline constexpr int kAboutBaseHeight = 70;
inline constexpr int kAboutAddressBaseY = 57;

}  // namespace varnolt::app
