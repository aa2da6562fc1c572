#pragma once

// The line varnolt-split adds after a failed run's status text: which file or folder the
// failing operation concerned and why it failed, in plain words, in the manner of other
// command-line tools:
//
//   Operation failed: Path not found @ 1
//   varnolt-split: cannot write 'album.wav/01.wav': 'album.wav' is a file, not a folder
//
// The status text keeps the window's wording; this line is what a terminal user needs to
// put the mistake right.

#include <string>

#include "wavesplit/error_text.h"

namespace varnolt::cli {

// What the run was doing with the failure's path: reading the input, creating the output
// folder, or writing a track file (any other path). The file system is looked at to tell
// a missing folder from a missing file, and which level of a path is no folder.
std::string FailureDetail(const wavesplit::RunFailure& failure, const std::string& inputPath,
                          const std::string& outputFolder);

}  // namespace varnolt::cli
