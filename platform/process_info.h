#pragma once

// Facts about the running process and a few file-system helpers the program needs.

#include <string>

namespace varnolt::platform {

// The full path of the running executable (/proc/self/exe), or "" when it is unknown.
std::string ExecutablePath();

// True when the folder exists and this process may create files in it.
bool IsWritableFolder(const std::string& folder);

// Creates folder and any missing parent folders. Returns true when it exists afterwards.
bool CreateFolderPath(const std::string& folder);

// Creates a new, empty file with a unique name in folder, the name starting with prefix,
// and returns its path; "" when no file could be created. The caller deletes it.
std::string CreateTemporaryFile(const std::string& folder, const std::string& prefix);

}  // namespace varnolt::platform
