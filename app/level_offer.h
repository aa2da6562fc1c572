#pragma once

// What the window does when a run finds no track: it says why, and when a level measured
// from the recording would find tracks, it offers that level with a picture of the whole
// recording (its level over time, the noise floor, the level, and the tracks the level
// gives). The measuring and the choice of level are the engine's (wavesplit/level_table.h);
// this only gathers what the run saw, measures on a thread of its own, draws and asks.

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/qt/dialog_window.h"
#include "wavesplit/level_table.h"
#include "wavesplit/split_job.h"
#include "wavesplit/track_span.h"

namespace varnolt::app {

// The level offer's controls.
enum class LevelOfferId : int {
  AcceptButton = platform::kIdOk,
  CancelButton = platform::kIdCancel,
  Reason = 300,
  Floor = 301,
  Picture = 302,
  Count = 303,
  LevelCaption = 304,
  Level = 305,
};

constexpr int Id(LevelOfferId control) {
  return static_cast<int>(control);
}

// The level field: whole dB, at most four characters ("-200").
inline constexpr int kLowestLevelDb = -200;
inline constexpr int kHighestLevelDb = 0;
inline constexpr int kLevelFieldLimit = 4;

// A level as the field and the settings file hold it: whole dB in that range, nothing
// else; none for any other text.
std::optional<int> ReadLevel(const std::string& text);

// What a window run saw of its tracks; told by the run on its thread, read by the window
// once the run has finished.
class RunFindings final : public wavesplit::SpanSink {
 public:
  void Reset();
  void InputRead(const wavesplit::InputDescription& input) override;
  void SpanClosed(const wavesplit::TrackSpanRecord& span) override;

  std::int64_t Kept() const { return kept_.load(); }
  std::int64_t Silences() const { return silences_.load(); }
  double LongestClosedSeconds() const { return longestClosed_.load(); }

 private:
  std::atomic<std::int64_t> kept_{0};
  std::atomic<std::int64_t> silences_{0};
  std::atomic<double> longestClosed_{0};
};

// Measures a recording's levels on a thread of its own; the result is handed to the
// callback on the window's thread. A new measurement or the destructor stops the one
// still going, whose result is then dropped.
class LevelSurvey {
 public:
  using Callback = std::function<void(const wavesplit::LevelMeasurement&)>;

  explicit LevelSurvey(Callback onMeasured) : onMeasured_(std::move(onMeasured)) {}
  ~LevelSurvey();
  LevelSurvey(const LevelSurvey&) = delete;
  LevelSurvey& operator=(const LevelSurvey&) = delete;

  void Start(const std::string& inputPath, std::int64_t silenceSeconds);
  void Stop();
  bool IsActive() const { return thread_ != nullptr; }

 private:
  Callback onMeasured_;
  QThread* thread_ = nullptr;
  std::atomic<bool> stop_{false};
  wavesplit::LevelMeasurement result_;  // written by the thread, read after it ended
};

// Why the run found no track, in one sentence.
std::string NoTrackReason(const RunFindings& findings, const wavesplit::SplitJob& job);

// Why no measured level is offered either, in one sentence.
std::string NoLevelReason(const wavesplit::LevelMeasurement& measurement,
                          const std::optional<wavesplit::LevelChoice>& choice,
                          const wavesplit::SplitJob& job);

// The text equivalent of the picture: the count, and each track's start and length.
std::string TracksDescription(const std::vector<wavesplit::EstimatedTrack>& tracks, int levelDb);

// Shows the offer over owner, the measured level in the field. Returns the level the user
// accepted, or nothing after Cancel.
std::optional<int> ShowLevelOffer(platform::WindowHandle owner, const std::string& reason,
                                  const wavesplit::LevelTable& table,
                                  const wavesplit::LevelChoice& choice,
                                  std::int64_t minTrackSeconds);

}  // namespace varnolt::app
