#pragma once

// Starting another program that outlives this one, and folders with new names. POSIX, no Qt.

#include <string>

namespace varnolt::platform {

// Starts program with no arguments, detached: in a session of its own (so it has no
// controlling terminal and no signal to this process's group reaches it), its standard
// input and output on /dev/null, and not a child of this process (no zombie is left
// behind). Returns true once the program is running, false when it could not be started.
bool StartDetachedProgram(const std::string& program);

// Adds execute permission for the file's owner. False when the mode cannot be changed.
bool MakeExecutableForOwner(const std::string& path);

// Creates a new folder in folder whose name is prefix followed by hexadecimal digits, and
// returns its path (without a trailing "/"). The folder is made in one step that fails on
// any existing name, so it is never a folder that was there before. "" on failure.
std::string CreateUniqueFolder(const std::string& folder, const std::string& prefix);

}  // namespace varnolt::platform
