#pragma once

// Why a run found no track: a second look at the audio data, made only after a run that
// found no silence at all, so that the one-line hint can say how near the recording came.
// Without a threshold it measures the longest run of zero bytes; with one, the longest
// quiet stretch and the quietest stretch of the silence length.

#include <cstdint>
#include <deque>
#include <optional>

#include "wavesplit/level_meter.h"
#include "wavesplit/wave_header.h"

namespace varnolt::wavesplit {

struct SilenceSurvey {
  std::uint64_t LongestZeroRun = 0;       // bytes; without a threshold
  std::uint64_t LongestQuietStretch = 0;  // bytes from one sound to the next; with a threshold
  // The lowest peak any stretch of the silence length reaches (whole blocks), as a sample
  // magnitude; empty without a threshold or when the data is shorter than the silence.
  std::optional<std::uint32_t> QuietestPeak;
};

// Surveys the bytes [start, end) of input; meter is null without a threshold. Reads in
// blocks of the scan's size (whole frames with a threshold) and holds one window of block
// peaks, however long the data.
SilenceSurvey SurveySilence(ByteSource& input, std::uint64_t start, std::uint64_t end,
                            const LevelMeter* meter, std::uint64_t silenceBytes);

// The loudest of the last `width` block peaks, kept with a queue of the blocks that can
// still be a window's loudest: each block costs a few steps, however wide the window.
class WindowPeak {
 public:
  explicit WindowPeak(std::uint64_t width);

  // Takes the next block's peak; returns the loudest peak of the window that ends with
  // it, none while fewer than `width` blocks have come.
  std::optional<std::uint32_t> Add(std::uint32_t peak);

 private:
  struct Candidate {
    std::uint64_t Index;
    std::uint32_t Peak;
  };
  std::uint64_t width_;
  std::uint64_t count_ = 0;
  std::deque<Candidate> candidates_;
};

// The block a threshold run measures: the most whole frames that fit in one scan block.
std::size_t ThresholdBlockSize(std::uint16_t frameSize);

}  // namespace varnolt::wavesplit
