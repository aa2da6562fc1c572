#pragma once

// Facts about the running process and a few file-system helpers the program needs.

#include <string>

namespace varnolt::platform {

// The full path of the running executable (/proc/self/exe), or "" when it is unknown.
std::string ExecutablePath();

// The bin folder of the install prefix this program was built for.
std::string InstalledBinFolder();

// True when the executable lies in installedBinFolder (links resolved, so "/bin" and
// "/usr/bin" on a merged-/usr system count as one folder): a copy the system's package
// manager installed and owns.
bool IsInstalledCopy(const std::string& executablePath, const std::string& installedBinFolder);

// The folder a program keeps its own files in (the settings file, the updater's downloads),
// named after the program's executable and the environment:
// - an installed copy, whose executable lies in installedBinFolder (the install prefix's
//   bin folder), always uses $XDG_CONFIG_HOME/varnolt, or ~/.config/varnolt when that
//   variable is unset or not an absolute path, even when it could write its bin folder;
// - a portable copy (a build folder, an unpacked folder) uses its executable's folder, and
//   the same configuration folder when it cannot write there.
// The folder returned may not exist yet; whoever writes into it creates it.
std::string ChooseApplicationFolder(const std::string& executablePath,
                                    const std::string& installedBinFolder,
                                    const char* xdgConfigHome, const char* home);

// ChooseApplicationFolder for the running program: its executable, the bin folder it was
// built to be installed in, and $XDG_CONFIG_HOME and $HOME.
std::string ApplicationFolder();

// True when the folder exists and this process may create files in it.
bool IsWritableFolder(const std::string& folder);

// Creates folder and any missing parent folders. Returns true when it exists afterwards.
bool CreateFolderPath(const std::string& folder);

// Creates a new, empty file with a unique name in folder, the name starting with prefix,
// and returns its path; "" when no file could be created. The caller deletes it.
std::string CreateTemporaryFile(const std::string& folder, const std::string& prefix);

}  // namespace varnolt::platform
