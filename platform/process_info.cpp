/*
 * Chooses where the program keeps its own files. The executable's path is read from
 * /proc/self/exe, and the folder beside it is compared, after link resolution, with the bin folder
 * fixed at build time. A copy that is not installed and whose folder is writable keeps its files
 * there. Every other copy uses the user's configuration folder plus the program's subfolder. The
 * folder and temporary-file helpers stand apart from that choice.
 */
#include "platform/process_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/path.h"

namespace varnolt::platform {
namespace {

constexpr char kUserFolderName[] = "varnolt";

// The path with its symbolic links resolved, so "/bin" and "/usr/bin" on a merged-/usr
// system count as one folder; the path itself when it does not exist.
std::string ResolvedPath(const std::string& path) {
  // When realpath fails, for example on a missing path, the text is compared unresolved.
  std::vector<char> buffer(PATH_MAX);
  return !path.empty() && realpath(path.c_str(), buffer.data()) != nullptr
             ? std::string(buffer.data())
             : path;
}

std::string UserConfigFolder(const char* xdgConfigHome, const char* home) {
  // Only an absolute XDG_CONFIG_HOME is used. Otherwise HOME + "/.config" is used, and a missing
  // HOME yields "/.config/varnolt".
  const std::string config = xdgConfigHome != nullptr && xdgConfigHome[0] == '/'
                                 ? std::string(xdgConfigHome)
                                 : std::string(home != nullptr ? home : "") + "/.config";
  return config + "/" + kUserFolderName;
}

// Only a full path says where the executable is (the kernel gives one); any other leaves
// the folder beside it unknown ("").
std::string FolderBeside(const std::string& executablePath) {
  return executablePath.starts_with('/') ? FolderOf(executablePath) : "";
}

}  // namespace

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink does not end the text with a null, and a result that fills the buffer may be cut
  // short, so it is rejected.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    return {};
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool IsInstalledCopy(const std::string& executablePath, const std::string& installedBinFolder) {
  const std::string beside = FolderBeside(executablePath);
  return !beside.empty() && ResolvedPath(beside) == ResolvedPath(installedBinFolder);
}

std::string InstalledBinFolder() {
  return VARNOLT_INSTALL_BINDIR;
}

std::string ChooseApplicationFolder(const std::string& executablePath,
                                    const std::string& installedBinFolder,
                                    const char* xdgConfigHome, const char* home) {
  const std::string beside = FolderBeside(executablePath);
  // A relative executable path gives "" beside it, which IsWritableFolder rejects, so the
  // configuration folder is chosen.
  if (!IsInstalledCopy(executablePath, installedBinFolder) && IsWritableFolder(beside)) {
    return beside;
  }
  return UserConfigFolder(xdgConfigHome, home);
}

std::string ApplicationFolder() {
  return ChooseApplicationFolder(ExecutablePath(), InstalledBinFolder(),
                                 std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

bool IsWritableFolder(const std::string& folder) {
  struct stat status {};
  return !folder.empty() && stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

bool CreateFolderPath(const std::string& folder) {
  if (folder.empty()) {
    return false;
  }
  // The search starts at index 1 so a leading "/" never asks for mkdir(""). For "/a/b/c" it makes
  // "/a" and "/a/b"; parents that already exist simply fail with EEXIST.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0755);  // parents: failures show in the last step
  }
  // EEXIST is accepted here, but the existing entry may be a file, so the stat below confirms it
  // is a folder.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return false;
  }
  struct stat status {};
  return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string CreateTemporaryFile(const std::string& folder, const std::string& prefix) {
  std::string name = (folder.empty() ? std::string(".") : folder) + "/" + prefix + "XXXXXX";
  // mkstemp rewrites the six trailing X's in place, so it needs a writable, null-ended copy of the
  // name.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int descriptor = mkstemp(buffer.data());
  if (descriptor < 0) {
    return {};
  }
  // Only the name is kept: the file stays on disk, empty, after its descriptor is closed.
  close(descriptor);
  return std::string(buffer.data());
}

}  // namespace varnolt::platform
