#pragma once

// Progress at a pace a person can read, whatever the disk's speed.
//
// The run offers a progress text every couple of megabytes; on a fast disk that is
// hundreds a second, each one a text for the front end to draw. PacedReporter stands
// between the run and a front end's Reporter: it passes a progress text on at most once
// in every kProgressPause, keeps the newest one it held back, and passes that on before
// anything else the run reports (a result, a failure, the controls coming back), so the
// last progress is always shown at the end. All other reports pass through unchanged and
// in order. It runs on the run's thread, like the run's own reports.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "wavesplit/split_job.h"

namespace varnolt::wavesplit {

inline constexpr std::chrono::milliseconds kProgressPause{100};

class PacedReporter final : public Reporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit PacedReporter(Reporter& target, Clock clock = std::chrono::steady_clock::now);

  void ShowStatus(const std::string& text, StatusKind kind) override;
  void ReplaceTrackNames(const std::string& text) override;
  void FailureDetail(const RunFailure& failure) override;

 private:
  void PassHeldProgress();

  Reporter& target_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> lastShown_;
  std::optional<std::string> held_;
};

}  // namespace varnolt::wavesplit
