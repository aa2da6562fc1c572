#include "wavesplit/level_meter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace varnolt::wavesplit {
namespace {

// Full scale in magnitude units: the magnitude of the most negative integer sample, and
// the bit pattern of 1.0f for float.
double FullScale(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::UnsignedInt8:
      return 128.0;
    case SampleEncoding::SignedInt16:
      return 32768.0;
    case SampleEncoding::SignedInt24:
      return 8388608.0;
    case SampleEncoding::SignedInt32:
      return 2147483648.0;
    case SampleEncoding::Float32:
      return 1.0;
  }
  return 1.0;
}

std::uint16_t SampleSize(SampleEncoding encoding) {
  switch (encoding) {
    case SampleEncoding::UnsignedInt8:
      return 1;
    case SampleEncoding::SignedInt16:
      return 2;
    case SampleEncoding::SignedInt24:
      return 3;
    case SampleEncoding::SignedInt32:
    case SampleEncoding::Float32:
      return 4;
  }
  return 1;
}

std::uint32_t FloatBits(float value) {
  return std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFFU;
}

constexpr double kRoundingAllowance = 1e-9;

std::uint32_t LimitFor(SampleEncoding encoding, double thresholdDb) {
  // A hair above the exact ratio, so that a level given to the usual few decimals (-6.0206
  // for half scale) does not lose its boundary sample to rounding.
  const double ratio = std::pow(10.0, thresholdDb / 20.0) * (1.0 + kRoundingAllowance);
  if (encoding == SampleEncoding::Float32) {
    // The largest float at or below the ratio, so that a sample exactly at the level is quiet.
    auto limit = static_cast<float>(ratio);
    if (static_cast<double>(limit) > ratio) {
      limit = std::nextafter(limit, 0.0F);
    }
    return FloatBits(limit);
  }
  const double limit = std::floor(ratio * FullScale(encoding));
  return static_cast<std::uint32_t>(std::clamp(limit, 0.0, FullScale(encoding)));
}

// The peak loops read samples through memcpy (no alignment assumed) and keep the largest
// and smallest value, which the compiler turns into vector min/max over fixed-size runs.
constexpr std::size_t kSamplesPerRun = 64;

template <typename Sample>
void MinMax(const std::uint8_t* bytes, std::size_t count, Sample& low, Sample& high) {
  std::size_t i = 0;
  for (; i + kSamplesPerRun <= count; i += kSamplesPerRun) {
    Sample run[kSamplesPerRun];
    std::memcpy(run, bytes + i * sizeof(Sample), sizeof run);
    for (const Sample value : run) {
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
  for (; i < count; ++i) {
    Sample value;
    std::memcpy(&value, bytes + i * sizeof(Sample), sizeof value);
    low = std::min(low, value);
    high = std::max(high, value);
  }
}

template <typename Sample>
std::uint32_t SignedPeak(std::span<const std::uint8_t> bytes) {
  Sample low = 0;
  Sample high = 0;
  MinMax(bytes.data(), bytes.size() / sizeof(Sample), low, high);
  const auto negative = static_cast<std::uint32_t>(-static_cast<std::int64_t>(low));
  return std::max(negative, static_cast<std::uint32_t>(high));
}

std::uint32_t UnsignedInt8Peak(std::span<const std::uint8_t> bytes) {
  std::uint8_t low = 0x80;
  std::uint8_t high = 0x80;
  MinMax(bytes.data(), bytes.size(), low, high);
  return std::max<std::uint32_t>(0x80U - low, high - 0x80U);
}

std::int32_t Int24At(const std::uint8_t* sample) {
  // The three bytes go to the top of a 32-bit word; the arithmetic shift brings the sign.
  const auto word = static_cast<std::uint32_t>(sample[0]) << 8 |
                    static_cast<std::uint32_t>(sample[1]) << 16 |
                    static_cast<std::uint32_t>(sample[2]) << 24;
  return static_cast<std::int32_t>(word) >> 8;
}

std::uint32_t Int24Peak(std::span<const std::uint8_t> bytes) {
  // Runs of samples are widened to 32 bits first, so that the min/max loop is the same
  // vector loop as for the other widths.
  std::int32_t low = 0;
  std::int32_t high = 0;
  const std::size_t count = bytes.size() / 3;
  std::size_t i = 0;
  for (; i + kSamplesPerRun <= count; i += kSamplesPerRun) {
    std::int32_t run[kSamplesPerRun];
    for (std::size_t k = 0; k < kSamplesPerRun; ++k) {
      run[k] = Int24At(bytes.data() + 3 * (i + k));
    }
    for (const std::int32_t value : run) {
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
  for (; i < count; ++i) {
    const std::int32_t value = Int24At(bytes.data() + 3 * i);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return std::max(static_cast<std::uint32_t>(-low), static_cast<std::uint32_t>(high));
}

std::uint32_t FloatPeak(std::span<const std::uint8_t> bytes) {
  // The magnitude's bit pattern is below 2^31, so it compares as a signed number too.
  const std::size_t count = bytes.size() / 4;
  std::int32_t high = 0;
  std::size_t i = 0;
  for (; i + kSamplesPerRun <= count; i += kSamplesPerRun) {
    std::uint32_t run[kSamplesPerRun];
    std::memcpy(run, bytes.data() + 4 * i, sizeof run);
    for (const std::uint32_t bits : run) {
      high = std::max(high, static_cast<std::int32_t>(bits & 0x7FFFFFFFU));
    }
  }
  for (; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, bytes.data() + 4 * i, sizeof bits);
    high = std::max(high, static_cast<std::int32_t>(bits & 0x7FFFFFFFU));
  }
  return static_cast<std::uint32_t>(high);
}

}  // namespace

LevelMeter::LevelMeter(SampleEncoding encoding, std::uint16_t blockAlign, double thresholdDb)
    : encoding_(encoding),
      frameSize_(std::max<std::uint16_t>(blockAlign, 1)),
      sampleSize_(SampleSize(encoding)),
      quietLimit_(LimitFor(encoding, thresholdDb)) {}

std::uint32_t LevelMeter::Peak(std::span<const std::uint8_t> bytes) const {
  switch (encoding_) {
    case SampleEncoding::UnsignedInt8:
      return UnsignedInt8Peak(bytes);
    case SampleEncoding::SignedInt16:
      return SignedPeak<std::int16_t>(bytes);
    case SampleEncoding::SignedInt24:
      return Int24Peak(bytes);
    case SampleEncoding::SignedInt32:
      return SignedPeak<std::int32_t>(bytes);
    case SampleEncoding::Float32:
      return FloatPeak(bytes);
  }
  return 0;
}

std::uint32_t LevelMeter::Magnitude(const std::uint8_t* sample) const {
  return Peak({sample, sampleSize_});
}

std::size_t LevelMeter::FirstLoudFrame(std::span<const std::uint8_t> bytes) const {
  for (std::size_t frame = 0; frame + frameSize_ <= bytes.size(); frame += frameSize_) {
    for (std::size_t sample = 0; sample + sampleSize_ <= frameSize_; sample += sampleSize_) {
      if (Magnitude(bytes.data() + frame + sample) > quietLimit_) {
        return frame;
      }
    }
  }
  return bytes.size();
}

std::size_t LevelMeter::LoudEnd(std::span<const std::uint8_t> bytes) const {
  for (std::size_t end = bytes.size() / frameSize_ * frameSize_; end > 0; end -= frameSize_) {
    if (Peak(bytes.subspan(end - frameSize_, frameSize_)) > quietLimit_) {
      return end;
    }
  }
  return 0;
}

double LevelMeter::Decibels(std::uint32_t magnitude) const {
  const double level = encoding_ == SampleEncoding::Float32
                           ? static_cast<double>(std::bit_cast<float>(magnitude))
                           : magnitude / FullScale(encoding_);
  if (level <= 0.0) {
    return -std::numeric_limits<double>::infinity();
  }
  return 20.0 * std::log10(level);
}

}  // namespace varnolt::wavesplit
