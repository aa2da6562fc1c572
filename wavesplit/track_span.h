#pragma once

// What a run tells about each track as it closes it, for outputs that need more than the
// list lines: where the track lies in the audio data, whether it was kept, and its name.
// The run keeps no table of these; whoever wants one builds what its output needs.

#include <cstdint>
#include <string>

namespace varnolt::wavesplit {

struct TrackSpanRecord {
  std::int64_t Number = 0;  // the track number it was read under
  // Bytes within the audio data: [StartByte, EndByte). Empty tracks have StartByte == EndByte.
  std::uint64_t StartByte = 0;
  std::uint64_t EndByte = 0;
  // The same in whole sample frames (a partial frame at the end counts as one).
  std::uint64_t StartFrame = 0;
  std::uint64_t EndFrame = 0;
  // The same in seconds, from the byte rate: exact, not rounded to a second.
  double StartSeconds = 0;
  double EndSeconds = 0;
  bool Kept = false;
  bool ClosedBySilence = false;  // false: closed by the end of the data or a stop
  // The list line of an analysis (without its line break) or the track file's path.
  std::string Name;
};

// The stated format of the input, for outputs that describe it.
struct InputDescription {
  std::string Path;
  std::uint32_t SampleRate = 0;
  std::uint16_t Channels = 0;
  std::uint16_t BitsPerSample = 0;
  std::uint16_t BlockAlign = 0;
  std::uint32_t ByteRate = 0;
  std::uint64_t DataBytes = 0;        // the audio data the run reads
  std::uint64_t HeaderDataBytes = 0;  // what the header says the audio data holds
};

// Receives the spans of one run as they close, in order.
class SpanSink {
 public:
  virtual ~SpanSink() = default;
  // Once, after the input's header was read and before the first span.
  virtual void InputRead(const InputDescription& input) = 0;
  virtual void SpanClosed(const TrackSpanRecord& span) = 0;
};

// Fills in frames and seconds from the byte positions.
TrackSpanRecord MakeSpanRecord(std::int64_t number, std::uint64_t startByte, std::uint64_t endByte,
                               std::uint16_t blockAlign, std::uint32_t byteRate);

}  // namespace varnolt::wavesplit
