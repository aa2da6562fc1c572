#pragma once

// Reading the header of the input WAV file.
//
// The RIFF chunks are walked from byte 12: the first "fmt " chunk (16 to 64 KiB of
// payload) followed by a "data" chunk gives the format and where the audio begins. When
// the walk does not find that pair, the fixed 46-byte layout applies: format fields at
// fixed offsets, audio from byte 46, missing bytes read as zero.
//
// An RF64 file (see wave_format.h) is walked the same way after its "ds64" chunk, which
// gives the sizes its 32-bit fields cannot hold; it has no fixed layout to fall back on.
//
// Every size in the file is untrusted: the walk stops at the end of the file and after a
// bounded number of chunks, and nothing it reads decides how much memory is taken.

#include <cstdint>
#include <span>
#include <vector>

#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {

// Random access to the input's bytes, so that files, memory buffers and the fuzzer all
// drive the same reader.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to into.size() bytes at offset and returns how many it read: fewer at the
  // end of the source, or when the read fails; it never throws. A source that can fail
  // keeps the first failure for ReadError, and reads nothing after it.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
  // The errno value of the first failed read, 0 while none failed.
  virtual int ReadError() const { return 0; }
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

struct WaveHeader {
  // Bytes 0-3 "RIFF" and 8-11 "WAVE"; or an RF64 file whose chunks were found.
  bool IsRiffWave = false;
  // The header every track file starts with: the input's first 46 bytes (fixed layout), or
  // "RIFF", size, "WAVE", [a "JUNK" chunk the size of a "ds64" chunk when ReservesDs64],
  // the input's "fmt " chunk as it stands, "data", size.
  std::vector<std::uint8_t> TrackHeader;
  std::uint64_t AudioStart = 0;  // offset of the first audio byte in the input
  std::uint64_t DataSize = 0;
  std::uint32_t ByteRate = 0;
  std::uint16_t BlockAlign = 0;
  // Where the "fmt " payload starts in TrackHeader.
  std::size_t FormatPayloadStart = kTrackHeaderFormatPayload;
  // A track whose file passes RiffSizeLimit can then be finished as RF64.
  bool ReservesDs64 = false;
  std::uint64_t RiffSizeLimit = kRiffSizeLimit;

  std::size_t DataSizeOffset() const { return TrackHeader.size() - 4; }
};

// riffSizeLimit is the largest size a RIFF header states; only tests lower it, so that
// small files take the RF64 path.
WaveHeader ReadWaveHeader(ByteSource& input, std::uint64_t riffSizeLimit = kRiffSizeLimit);

// Whether a track file of these sizes can be given a header: always unless it passes the
// RIFF limit without room reserved for a "ds64" chunk.
bool FitsTrackHeader(const WaveHeader& header, std::uint64_t fileLength, std::uint64_t dataLength);

// Writes the sizes of a finished track file into a copy of the track header: its data
// chunk runs to the end of the file, or holds dataLength bytes when chunks follow it. A
// file past the RIFF limit gets the RF64 form, its "ds64" chunk in the reserved room.
std::vector<std::uint8_t> FinishedTrackHeader(const WaveHeader& header, std::uint64_t fileLength);
std::vector<std::uint8_t> FinishedTrackHeader(const WaveHeader& header, std::uint64_t fileLength,
                                              std::uint64_t dataLength);

}  // namespace varnolt::wavesplit
