#pragma once

// How the audio data of an input is read: the input file as a byte source, and what a
// pass over the data settles before it starts (where the data ends, how many bytes the
// silence length is, and with a level threshold the meter). The run and the explanation
// of a run that found no track both set up their reading here, so that they read the
// same bytes the same way.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file.h"
#include "wavesplit/level_meter.h"
#include "wavesplit/sample_format.h"
#include "wavesplit/wave_header.h"

namespace varnolt::wavesplit {

// The open input file as a byte source. A failing read ends the data there, as the end of
// the file would, and is kept for ReadError.
class FileByteSource final : public ByteSource {
 public:
  FileByteSource(const platform::File& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
  int ReadError() const override { return readError_; }

 private:
  const platform::File& file_;
  std::uint64_t size_;
  int readError_ = 0;
};

struct InputReading {
  SampleFormat Format;
  // The end of the audio data. The sizes in the header are untrusted: nothing past the
  // audio data or the end of the file is ever read.
  std::uint64_t DataEnd = 0;
  std::uint64_t SilenceBytes = 0;  // the silence length at the input's byte rate
  // With a threshold: the meter, or when the format's levels cannot be measured none, and
  // Refusal says why in one line for the user.
  std::optional<LevelMeter> Meter;
  std::string Refusal;
};

// The reading of an input of inputLength bytes whose header has been read.
InputReading PrepareInputReading(const WaveHeader& header, std::uint64_t inputLength,
                                 std::int64_t silenceSeconds, std::optional<double> thresholdDb);

}  // namespace varnolt::wavesplit
