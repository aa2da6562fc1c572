#pragma once

// The file search a run's input check uses: does a path name at least one ordinary file?
//
// The last component of the path may hold the wildcards "*" (any run of characters) and
// "?" (any one character); no other character is special. As in the classic DOS search,
// a pattern ending in ".*" also matches names without any dot, so "*.*" matches every
// name. A path ending in "/" is searched as every name in that folder. Only an ordinary
// file (a symbolic link counts as what it points to) that is neither hidden nor marked
// as a system file counts as a match; folders and other entries never do.

#include <string>

namespace varnolt::platform {

bool MatchesOrdinaryFile(const std::string& path);

// True when name matches pattern under the rules above (names compare case-sensitively,
// as the file system does).
bool MatchesSearchPattern(const std::string& pattern, const std::string& name);

}  // namespace varnolt::platform
