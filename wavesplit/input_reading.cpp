/*
 * Wraps the platform file as a byte source and settles, from the header, the sizes and the meter
 * for one pass over the audio data.
 */
#include "wavesplit/input_reading.h"

#include <algorithm>

namespace varnolt::wavesplit {

std::size_t FileByteSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  // Only the first failure is kept. Once it is kept, every later read returns 0 even if it would
  // succeed, so the data ends at the first failing read.
  if (const platform::FileFailure failure = file_.ReadAt(offset, into, got);
      failure.Failed() && readError_ == 0) {
    readError_ = failure.SystemError;
  }
  return readError_ == 0 ? got : 0;
}

InputReading PrepareInputReading(const WaveHeader& header, std::uint64_t inputLength,
                                 std::int64_t silenceSeconds, std::optional<double> thresholdDb) {
  InputReading reading;
  reading.Format = ReadSampleFormat(header);
  // For example, a header saying 44 + 1,000,000 bytes in a 500,000-byte file gives a DataEnd of
  // 500,000.
  reading.DataEnd = std::min(header.AudioStart + header.DataSize, inputLength);
  reading.SilenceBytes =
      static_cast<std::uint64_t>(std::max<std::int64_t>(silenceSeconds, 0)) * header.ByteRate;
  // Without a threshold, both Meter and Refusal stay empty.
  if (thresholdDb) {
    const EncodingCheck check = MeasurableEncoding(reading.Format);
    if (check.Encoding) {
      reading.Meter.emplace(*check.Encoding, reading.Format.BlockAlign, *thresholdDb);
    } else {
      reading.Refusal = check.Refusal;
    }
  }
  return reading;
}

}  // namespace varnolt::wavesplit
