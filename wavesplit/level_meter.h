#pragma once

// The level meter of a run with a threshold: decides whether a stretch of audio is quiet,
// that is whether every sample of every channel lies at or below the threshold, and finds
// the first sample frame above it.
//
// Levels are compared as whole numbers. A sample's magnitude is its distance from silence
// in the sample's own units: |x| for signed integers, |x - 0x80| for 8-bit, and for float
// the bit pattern of |x|, which orders like the value (a NaN counts as louder than any
// number). The threshold is turned into the largest magnitude that still counts as quiet,
// once per run, so the test per sample is one comparison.

#include <cstddef>
#include <cstdint>
#include <span>

#include "wavesplit/sample_format.h"

namespace varnolt::wavesplit {

class LevelMeter {
 public:
  // thresholdDb is relative to full scale: 0 is full scale, -50 about 1/316 of it.
  LevelMeter(SampleEncoding encoding, std::uint16_t blockAlign, double thresholdDb);

  std::uint16_t FrameSize() const { return frameSize_; }
  std::uint32_t QuietLimit() const { return quietLimit_; }

  // The largest sample magnitude among the whole samples in bytes (bytes after the last
  // whole sample are not read).
  std::uint32_t Peak(std::span<const std::uint8_t> bytes) const;
  bool IsQuiet(std::span<const std::uint8_t> bytes) const { return Peak(bytes) <= quietLimit_; }

  // The offset of the first whole frame that holds a sample above the threshold, or
  // bytes.size() when there is none. bytes must begin at a frame.
  std::size_t FirstLoudFrame(std::span<const std::uint8_t> bytes) const;

  // The offset just past the last whole frame that holds a sample above the threshold, or
  // 0 when there is none. Looks from the end, so a block of sound costs one frame.
  std::size_t LoudEnd(std::span<const std::uint8_t> bytes) const;

  // A magnitude in dB relative to full scale (-infinity for 0).
  double Decibels(std::uint32_t magnitude) const;

 private:
  std::uint32_t Magnitude(const std::uint8_t* sample) const;

  SampleEncoding encoding_;
  std::uint16_t frameSize_;
  std::uint16_t sampleSize_;
  std::uint32_t quietLimit_;
};

}  // namespace varnolt::wavesplit
