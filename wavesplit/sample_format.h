#pragma once

// The sample format a level threshold needs: what the "fmt " chunk says about channels,
// sample width and encoding, and whether a level can be measured in it at all.
//
// The digital-zero scan never looks at these fields; only a run with a threshold does.
// The fields are untrusted like every other header value, so a format that makes no sense
// (no channels, frames that cannot hold the samples they claim) is refused with a reason
// instead of being measured.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wavesplit/wave_header.h"

namespace varnolt::wavesplit {

enum class SampleEncoding {
  UnsignedInt8,  // silence is 0x80
  SignedInt16,
  SignedInt24,
  SignedInt32,
  Float32,
};

// The format fields as the file states them; zero where the chunk is too short to hold one.
struct SampleFormat {
  std::uint16_t FormatTag = 0;  // the sub-format's tag for the extensible format
  bool Extensible = false;
  std::uint16_t Channels = 0;
  std::uint32_t SampleRate = 0;
  std::uint16_t BitsPerSample = 0;
  std::uint16_t BlockAlign = 0;
};

// Reads the format fields from a "fmt " payload.
SampleFormat ReadSampleFormat(std::span<const std::uint8_t> formatPayload);
// The same from a header as ReadWaveHeader leaves it.
SampleFormat ReadSampleFormat(const WaveHeader& header);

struct EncodingCheck {
  std::optional<SampleEncoding> Encoding;
  std::string Refusal;  // why not, when Encoding is empty: one line for the user
};

// The encoding a level can be measured in, or why there is none: 8-, 16-, 24- and 32-bit
// integer and 32-bit float PCM, plain or extensible, whose frames are exactly one sample
// per channel and at most one scan block long.
EncodingCheck MeasurableEncoding(const SampleFormat& format);

}  // namespace varnolt::wavesplit
