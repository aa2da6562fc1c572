#pragma once

// Starting another program that outlives this one, and folders with new names. POSIX, no Qt.

#include <string>

#include "platform/file_failure.h"

namespace varnolt::platform {

// Starts program with no arguments, detached: in a session of its own (so it has no
// controlling terminal and no signal to this process's group reaches it), its standard
// input and output on /dev/null, and not a child of this process (no zombie is left
// behind). Returns true once the program is running, false when it could not be started.
// When passedDescriptor is 0 or more, the program receives that open descriptor as its
// descriptor 3 (kept open across the start), so that a lock it stands for stays held by
// the program after this process has ended.
bool StartDetachedProgram(const std::string& program, int passedDescriptor = -1);

// The descriptor number a started program finds a passed descriptor under.
inline constexpr int kPassedDescriptor = 3;

// Adds execute permission for the file's owner. False when the mode cannot be changed.
bool MakeExecutableForOwner(const std::string& path);

// Creates a new folder in folder whose name is prefix followed by hexadecimal digits, and
// returns its path (without a trailing "/"). The folder is made in one step that fails on
// any existing name, so it is never a folder that was there before. "" on failure.
std::string CreateUniqueFolder(const std::string& folder, const std::string& prefix);

// Like CreateUniqueFolder, for work no other process may touch: the folder is readable,
// writable and searchable by its owner only (mode 0700), and its name carries 16 hex
// digits from the kernel's random source, so that no one can take it in advance. ""
// on failure, with `failure` saying why (MakeFolder, the errno value and the folder that
// could not be made, or the folder it was to be made in when no name could be drawn); None
// otherwise.
std::string CreatePrivateFolder(const std::string& folder, const std::string& prefix,
                                FileFailure& failure);

}  // namespace varnolt::platform
