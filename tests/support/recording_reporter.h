#pragma once

#include <functional>
#include <string>
#include <vector>

#include "wavesplit/split_job.h"

namespace varnolt::testing {

// Stands in for the window: keeps every status text and the track-names text (which a
// test hands to a split run as the window does, through the job's TrackNames).
class RecordingReporter final : public wavesplit::Reporter {
 public:
  explicit RecordingReporter(std::string trackNames = {}) : trackNames_(std::move(trackNames)) {}

  void ShowStatus(const std::string& text, wavesplit::StatusKind kind) override {
    (kind == wavesplit::StatusKind::Progress ? progress : messages).push_back(text);
    if (kind == wavesplit::StatusKind::Progress && onProgress) {
      onProgress(progress.size());
    }
  }
  void ReplaceTrackNames(const std::string& text) override { trackNames_ = text; }
  void FailureDetail(const wavesplit::RunFailure& failure) override { failures.push_back(failure); }

  const std::string& TrackNames() const { return trackNames_; }
  const std::string& LastMessage() const {
    static const std::string kNone;
    return messages.empty() ? kNone : messages.back();
  }

  std::vector<std::string> messages;
  std::vector<std::string> progress;
  std::vector<wavesplit::RunFailure> failures;  // what each failed run said it failed on
  // Called after each progress text with the number of progress texts so far.
  std::function<void(std::size_t)> onProgress;

 private:
  std::string trackNames_;
};

}  // namespace varnolt::testing
