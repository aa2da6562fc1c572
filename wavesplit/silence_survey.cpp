/*
 * Looks again at a span of audio data to measure how near it came to silence. Without a meter it
 * tracks the longest run of zero bytes, carrying the run across block boundaries. With a meter,
 * each block's peak feeds a sliding-window maximum, and the smallest such maximum becomes
 * QuietestPeak. The loud ends and first loud frames of blocks give the longest quiet stretch.
 * WindowPeak keeps its candidates in a deque whose peaks strictly decrease from front to back.
 */
#include "wavesplit/silence_survey.h"

#include <algorithm>
#include <vector>

#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
namespace {

// The smallest of the largest peaks over every window of `width` consecutive blocks.
class QuietestWindow {
 public:
  explicit QuietestWindow(std::uint64_t width) : window_(width) {}

  void Add(std::uint32_t peak) {
    if (const auto windowPeak = window_.Add(peak)) {
      // The first full window sets the value, and later windows can only lower it.
      quietest_ = quietest_ ? std::min(*quietest_, *windowPeak) : *windowPeak;
    }
  }

  std::optional<std::uint32_t> Quietest() const { return quietest_; }

 private:
  WindowPeak window_;
  std::optional<std::uint32_t> quietest_;
};

void SurveyZeroRuns(std::span<const std::uint8_t> block, std::uint64_t& run,
                    SilenceSurvey& survey) {
  for (const std::uint8_t byte : block) {
    // run is carried between calls, so a zero run that spans two blocks is counted whole.
    run = byte == 0 ? run + 1 : 0;
    survey.LongestZeroRun = std::max(survey.LongestZeroRun, run);
  }
}

}  // namespace

// A width of 0 becomes 1, so every Add then returns a peak.
WindowPeak::WindowPeak(std::uint64_t width) : width_(std::max<std::uint64_t>(width, 1)) {}

std::optional<std::uint32_t> WindowPeak::Add(std::uint32_t peak) {
  // A newer peak that is as loud or louder outlasts older candidates, so they can never be a
  // window's loudest again. For example, the peaks 5, 3, 4 leave the candidates 5 and 4.
  while (!candidates_.empty() && candidates_.back().Peak <= peak) {
    candidates_.pop_back();
  }
  candidates_.push_back({count_, peak});
  ++count_;
  if (count_ < width_) {
    return std::nullopt;
  }
  // The window now holds the blocks count_ - width_ to count_ - 1.
  while (candidates_.front().Index < count_ - width_) {
    candidates_.pop_front();
  }
  return candidates_.front().Peak;
}

std::size_t ThresholdBlockSize(std::uint16_t frameSize) {
  const std::size_t frame = std::clamp<std::size_t>(frameSize, 1, kBlockSize);
  // With 1024-byte blocks, a 6-byte frame gives 170 × 6 = 1020 bytes. Frame sizes of 0 or above
  // one block are clamped first.
  return kBlockSize / frame * frame;
}

SilenceSurvey SurveySilence(ByteSource& input, std::uint64_t start, std::uint64_t end,
                            const LevelMeter* meter, std::uint64_t silenceBytes) {
  SilenceSurvey survey;
  const std::size_t blockSize = meter ? ThresholdBlockSize(meter->FrameSize()) : kBlockSize;
  // Rounds up to whole blocks: 3000 silence bytes in 1020-byte blocks gives a window of 3 blocks.
  QuietestWindow window((silenceBytes + blockSize - 1) / blockSize);
  std::vector<std::uint8_t> block(blockSize);
  std::uint64_t run = 0;
  std::uint64_t soundEnd = start;
  for (std::uint64_t offset = start; offset < end; offset += blockSize) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, end - offset));
    const std::size_t got = input.ReadAt(offset, std::span(block).first(wanted));
    const auto bytes = std::span<const std::uint8_t>(block).first(got);
    if (meter == nullptr) {
      SurveyZeroRuns(bytes, run, survey);
    } else {
      // Quiet stretches as the scan measures them: from the end of one sound to the
      // first frame of the next.
      window.Add(meter->Peak(bytes));
      if (const std::size_t loudEnd = meter->LoudEnd(bytes); loudEnd != 0) {
        // The quiet stretch runs from the previous sound's end to this block's first loud frame.
        const std::uint64_t stretch = offset + meter->FirstLoudFrame(bytes) - soundEnd;
        survey.LongestQuietStretch = std::max(survey.LongestQuietStretch, stretch);
        soundEnd = offset + loudEnd;
      } else {
        // A block with no loud frame extends the stretch to the bytes read so far, so a quiet
        // ending counts as well.
        survey.LongestQuietStretch = std::max(survey.LongestQuietStretch, offset + got - soundEnd);
      }
    }
    // A short read means the input has ended early, so the survey stops with what it has.
    if (got < wanted) {
      break;
    }
  }
  survey.QuietestPeak = window.Quietest();
  return survey;
}

}  // namespace varnolt::wavesplit
