#pragma once

// The record zsetup keeps of what it did, for the user to read.
//
// Each line goes at once to the end of the log file (zsetup.log in the application
// folder, kept across updates) and to standard error, so that whatever happens the log
// holds every step taken so far. A line reads
//
//   2026-12-13 04:37:01 ok: EXTRACT "/app/STP1A/update.tar.gz" "/app" (3 placed, 1 replaced)
//
// with the outcome first ("ok", "FAILED", "skipped", "undo"), then the script line or a
// remark. Control characters in a line are shown as "?".
//
// The log is opened without following a symbolic link at its name, and a file with other
// names (hard links) is not written either: zsetup must not be made to append to a file
// somewhere else. The lines then go to standard error only, and Problem() says why.

#include <string>
#include <string_view>

#include "setup/setup_failure.h"

namespace varnolt::setup {

class SetupLog {
 public:
  // Opens the log for appending; without a file (a folder that cannot be written, a link
  // at the name) the lines still go to standard error.
  explicit SetupLog(const std::string& path);
  ~SetupLog();
  SetupLog(const SetupLog&) = delete;
  SetupLog& operator=(const SetupLog&) = delete;

  void Write(std::string_view text);

  // Why the log file is not written; no failure when it is.
  const SetupFailure& Problem() const { return problem_; }

 private:
  int descriptor_ = -1;
  SetupFailure problem_;
};

}  // namespace varnolt::setup
