#include "wavesplit/wave_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
namespace {

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void Write32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

bool HasTag(std::span<const std::uint8_t> bytes, std::size_t offset, const FourCC& tag) {
  return std::memcmp(bytes.data() + offset, tag.data(), tag.size()) == 0;
}

struct ChunkLayout {
  std::vector<std::uint8_t> FormatChunk;  // tag, size, payload and pad byte, as in the file
  std::uint64_t AudioStart = 0;
  std::uint32_t DataSize = 0;
};

// Walks the chunk list for the first "fmt " chunk and a "data" chunk after it. Anything
// else (a short or oversized format chunk, data before format, a chunk past the end of
// the file, too many chunks) means the pair is not found.
std::optional<ChunkLayout> WalkChunks(ByteSource& input) {
  const std::uint64_t size = input.Size();
  std::uint64_t offset = kRiffPreambleSize;
  std::optional<std::vector<std::uint8_t>> format;
  for (int walked = 0; walked < kMaxChunksWalked; ++walked) {
    std::array<std::uint8_t, kChunkHeaderSize> chunk{};
    if (size - std::min(size, offset) < kChunkHeaderSize ||
        input.ReadAt(offset, chunk) != chunk.size()) {
      return std::nullopt;
    }
    const std::uint32_t payloadSize = Read32(chunk, 4);
    const std::uint64_t payloadStart = offset + kChunkHeaderSize;
    const std::uint64_t paddedSize = payloadSize + (payloadSize & 1U);
    if (HasTag(chunk, 0, kDataTag)) {
      if (!format) {
        return std::nullopt;
      }
      return ChunkLayout{std::move(*format), payloadStart, payloadSize};
    }
    if (HasTag(chunk, 0, kFormatTag) && !format) {
      if (payloadSize < kMinFormatPayload || payloadSize > kMaxFormatPayload ||
          payloadStart + paddedSize > size) {
        return std::nullopt;
      }
      std::vector<std::uint8_t> whole(kChunkHeaderSize + paddedSize);
      if (input.ReadAt(offset, whole) != whole.size()) {
        return std::nullopt;
      }
      format = std::move(whole);
    }
    offset = payloadStart + paddedSize;
  }
  return std::nullopt;
}

WaveHeader FromChunkLayout(std::span<const std::uint8_t> preamble, ChunkLayout layout) {
  WaveHeader header;
  header.IsRiffWave = true;
  const std::size_t formatEnd = kRiffPreambleSize + layout.FormatChunk.size();
  header.TrackHeader.resize(formatEnd + kChunkHeaderSize);
  std::copy_n(preamble.begin(), kRiffPreambleSize, header.TrackHeader.begin());
  std::memcpy(header.TrackHeader.data() + kRiffPreambleSize, layout.FormatChunk.data(),
              layout.FormatChunk.size());
  std::memcpy(header.TrackHeader.data() + formatEnd, kDataTag.data(), kDataTag.size());
  Write32(header.TrackHeader, header.DataSizeOffset(), layout.DataSize);
  const auto payload = std::span(layout.FormatChunk).subspan(kChunkHeaderSize);
  header.ByteRate = Read32(payload, kFormatByteRateOffset);
  header.BlockAlign = Read16(payload, kFormatBlockAlignOffset);
  header.DataSize = layout.DataSize;
  header.AudioStart = layout.AudioStart;
  return header;
}

WaveHeader FromFixedLayout(std::span<const std::uint8_t> fixed, bool isRiffWave) {
  WaveHeader header;
  header.IsRiffWave = isRiffWave;
  header.TrackHeader.assign(fixed.begin(), fixed.end());
  header.ByteRate = Read32(fixed, kFixedByteRateOffset);
  header.BlockAlign = Read16(fixed, kFixedBlockAlignOffset);
  header.DataSize = Read32(fixed, kFixedDataSizeOffset);
  header.AudioStart = kFixedHeaderSize;
  return header;
}

}  // namespace

std::size_t MemoryByteSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
  if (offset >= bytes_.size()) {
    return 0;
  }
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes_.size() - offset));
  std::memcpy(into.data(), bytes_.data() + offset, count);
  return count;
}

WaveHeader ReadWaveHeader(ByteSource& input) {
  std::array<std::uint8_t, kFixedHeaderSize> fixed{};  // bytes past the end read as zero
  input.ReadAt(0, fixed);
  const bool isRiffWave = HasTag(fixed, 0, kRiffTag) && HasTag(fixed, kWaveTagOffset, kWaveTag);
  if (isRiffWave) {
    if (auto layout = WalkChunks(input)) {
      return FromChunkLayout(fixed, std::move(*layout));
    }
  }
  return FromFixedLayout(fixed, isRiffWave);
}

std::vector<std::uint8_t> FinishedTrackHeader(const WaveHeader& header, std::uint64_t fileLength) {
  return FinishedTrackHeader(header, fileLength, fileLength - header.TrackHeader.size());
}

std::vector<std::uint8_t> FinishedTrackHeader(const WaveHeader& header, std::uint64_t fileLength,
                                              std::uint64_t dataLength) {
  // Both sizes are 32-bit fields; a track past 4 GiB wraps as the format allows no more.
  std::vector<std::uint8_t> bytes = header.TrackHeader;
  Write32(bytes, kRiffSizeOffset, static_cast<std::uint32_t>(fileLength - 8));
  Write32(bytes, header.DataSizeOffset(), static_cast<std::uint32_t>(dataLength));
  return bytes;
}

}  // namespace varnolt::wavesplit
