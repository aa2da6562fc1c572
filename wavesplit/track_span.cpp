/*
 * Turns a track's byte range within the audio data into whole frames and exact seconds for its
 * span record.
 */
#include "wavesplit/track_span.h"

namespace varnolt::wavesplit {

TrackSpanRecord MakeSpanRecord(std::int64_t number, std::uint64_t startByte, std::uint64_t endByte,
                               std::uint16_t blockAlign, std::uint32_t byteRate) {
  // A BlockAlign of 0 counts each byte as a frame, so the divisions below never divide by zero.
  const std::uint64_t frame = blockAlign == 0 ? 1 : blockAlign;
  TrackSpanRecord span;
  span.Number = number;
  span.StartByte = startByte;
  span.EndByte = endByte;
  span.StartFrame = startByte / frame;
  // Rounds up: with BlockAlign 4, bytes [10, 17) give StartFrame 2 and EndFrame (17 + 3) / 4 = 5.
  span.EndFrame = (endByte + frame - 1) / frame;  // the writer pads a partial frame
  // A byte rate of 0 leaves both times at 0.
  if (byteRate != 0) {
    span.StartSeconds = static_cast<double>(startByte) / byteRate;
    span.EndSeconds = static_cast<double>(endByte) / byteRate;
  }
  return span;
}

}  // namespace varnolt::wavesplit
