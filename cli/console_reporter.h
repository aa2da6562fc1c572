#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "wavesplit/split_job.h"

namespace varnolt::cli {

// Reports a run on the terminal: status texts on stderr, one per line and without their
// leading blank; progress texts only when stderr is a terminal, redrawn in place. The
// track list of an analysis lands here in place of the window's names box.
class ConsoleReporter final : public wavesplit::Reporter {
 public:
  ConsoleReporter(std::FILE* errors, bool errorsIsTerminal);

  void ShowStatus(const std::string& text, wavesplit::StatusKind kind) override;
  void ReplaceTrackNames(const std::string& text) override { trackNames_ = text; }
  void FailureDetail(const wavesplit::RunFailure& failure) override { failure_ = failure; }

  const std::string& TrackNames() const { return trackNames_; }
  // What made the run fail, once it has.
  const std::optional<wavesplit::RunFailure>& Failure() const { return failure_; }

 private:
  std::FILE* errors_;
  bool errorsIsTerminal_;
  bool progressShown_ = false;
  std::string trackNames_;
  std::optional<wavesplit::RunFailure> failure_;
};

}  // namespace varnolt::cli
