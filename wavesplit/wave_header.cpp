/*
 * Reads the header of a WAV or RF64 input through a ByteSource, builds from it a template header
 * for every track file, and fills in the sizes once a track's length is known. ReadWaveHeader
 * first looks at the first 46 bytes. For a RIFF or RF64 WAVE input it walks the chunk list
 * (reading "ds64" first for RF64) for a format chunk with a data chunk after it, then builds a
 * fresh header around a copy of that format chunk. A RIFF walk that finds no such pair, or an
 * input that is not RIFF WAVE, falls back to taking the 46 bytes as a fixed-layout header.
 * FitsTrackHeader tells whether a track's sizes can be stated, and FinishedTrackHeader writes them
 * in RIFF form, or in RF64 form where room was reserved.
 */
#include "wavesplit/wave_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
namespace {

// Little-endian, as every RIFF field is. The caller keeps offset + 1 within bytes.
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

// Compares the four bytes at offset. The caller keeps them within bytes.
bool HasTag(std::span<const std::uint8_t> bytes, std::size_t offset, const FourCC& tag) {
  return std::memcmp(bytes.data() + offset, tag.data(), tag.size()) == 0;
}

std::uint64_t Read64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint64_t>(Read32(bytes, offset)) |
         static_cast<std::uint64_t>(Read32(bytes, offset + 4)) << 32;
}

void Write64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  Write32(bytes, offset, static_cast<std::uint32_t>(value));
  Write32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

void WriteTag(std::span<std::uint8_t> bytes, std::size_t offset, const FourCC& tag) {
  std::memcpy(bytes.data() + offset, tag.data(), tag.size());
}

struct ChunkLayout {
  std::vector<std::uint8_t> FormatChunk;  // tag, size, payload and pad byte, as in the file
  std::uint64_t AudioStart = 0;
  std::uint64_t DataSize = 0;
};

// The 64-bit sizes an RF64 file's "ds64" chunk gives: the data chunk's, and those of the
// chunks its table lists.
struct Ds64Sizes {
  std::uint64_t DataSize = 0;
  std::vector<std::pair<FourCC, std::uint64_t>> Table;

  // The first table entry whose tag matches the chunk's four tag bytes gives the size. No match
  // gives no size, and the walk then fails.
  std::optional<std::uint64_t> SizeOf(std::span<const std::uint8_t> tag) const {
    for (const auto& [tableTag, size] : Table) {
      if (std::memcmp(tableTag.data(), tag.data(), tableTag.size()) == 0) {
        return size;
      }
    }
    return std::nullopt;
  }
};

// Reads the "ds64" chunk an RF64 file must begin with, and moves offset past it.
std::optional<Ds64Sizes> ReadDs64(ByteSource& input, std::uint64_t& offset) {
  std::array<std::uint8_t, kChunkHeaderSize> chunk{};
  if (input.ReadAt(offset, chunk) != chunk.size() || !HasTag(chunk, 0, kDs64Tag)) {
    return std::nullopt;
  }
  const std::uint32_t payloadSize = Read32(chunk, 4);
  // The payload must hold at least the 28 bytes of the three sizes and the table count, and at
  // most kMaxFormatPayload, so a claimed size cannot make the buffer large.
  if (payloadSize < kDs64PayloadSize || payloadSize > kMaxFormatPayload) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> payload(payloadSize);
  if (input.ReadAt(offset + kChunkHeaderSize, payload) != payload.size()) {
    return std::nullopt;
  }
  Ds64Sizes sizes;
  sizes.DataSize = Read64(payload, kDs64DataSizeOffset);
  const std::uint64_t entries = Read32(payload, kDs64TableLengthOffset);
  // Entries are read only while they fit in the payload: a 40-byte payload yields one 12-byte
  // entry at 28, whatever count it states. The count is 32-bit, so at never overflows.
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = kDs64PayloadSize + i * kDs64TableEntrySize;
    if (at + kDs64TableEntrySize > payload.size()) {
      break;
    }
    FourCC tag{};
    std::memcpy(tag.data(), payload.data() + at, tag.size());
    sizes.Table.emplace_back(tag, Read64(payload, static_cast<std::size_t>(at) + 4));
  }
  // Chunks are padded to an even size: a 29-byte payload moves offset on by 8 + 29 + 1.
  offset += kChunkHeaderSize + payloadSize + (payloadSize & 1U);
  return sizes;
}

// Walks the chunk list for the first "fmt " chunk and a "data" chunk after it. Anything
// else (a short or oversized format chunk, data before format, a chunk past the end of
// the file, too many chunks) means the pair is not found. An RF64 file's walk starts with
// its "ds64" chunk and takes a size of kRf64SizeInDs64 from there.
std::optional<ChunkLayout> WalkChunks(ByteSource& input, bool isRf64) {
  const std::uint64_t size = input.Size();
  std::uint64_t offset = kRiffPreambleSize;
  std::optional<Ds64Sizes> ds64;
  if (isRf64) {
    ds64 = ReadDs64(input, offset);
    if (!ds64) {
      return std::nullopt;
    }
  }
  std::optional<std::vector<std::uint8_t>> format;
  for (int walked = 0; walked < kMaxChunksWalked; ++walked) {
    std::array<std::uint8_t, kChunkHeaderSize> chunk{};
    // Subtracting min(size, offset) makes an offset past the end give 0 instead of wrapping
    // around.
    if (size - std::min(size, offset) < kChunkHeaderSize ||
        input.ReadAt(offset, chunk) != chunk.size()) {
      return std::nullopt;
    }
    std::uint64_t payloadSize = Read32(chunk, 4);
    const std::uint64_t payloadStart = offset + kChunkHeaderSize;
    if (HasTag(chunk, 0, kDataTag)) {
      // A data chunk met before any format chunk ends the walk with no result.
      if (!format) {
        return std::nullopt;
      }
      // For RF64 the 32-bit marker means the real size is in "ds64", capped at kMaxRf64DataSize.
      // The data size is not checked against the file's length.
      if (ds64 && payloadSize == kRf64SizeInDs64) {
        payloadSize = std::min(ds64->DataSize, kMaxRf64DataSize);
      }
      return ChunkLayout{std::move(*format), payloadStart, payloadSize};
    }
    // Any other chunk that carries the RF64 marker must be listed in the ds64 table.
    if (ds64 && payloadSize == kRf64SizeInDs64) {
      const auto listed = ds64->SizeOf(std::span(chunk).first(4));
      if (!listed) {
        return std::nullopt;
      }
      payloadSize = *listed;
    }
    if (payloadSize > size) {
      return std::nullopt;  // past the end of the file, and offsets stay far from overflow
    }
    const std::uint64_t paddedSize = payloadSize + (payloadSize & 1U);
    // Only the first format chunk is kept; later ones are stepped over like any other chunk.
    if (HasTag(chunk, 0, kFormatTag) && !format) {
      if (payloadSize < kMinFormatPayload || payloadSize > kMaxFormatPayload ||
          payloadStart + paddedSize > size) {
        return std::nullopt;
      }
      // The whole chunk is copied, header and pad byte included: a 17-byte payload gives 8 + 18 =
      // 26 bytes.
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

// The track header from the chunks found: always a RIFF header, with room for a "ds64"
// chunk when a track may pass the RIFF limit.
WaveHeader FromChunkLayout(ChunkLayout layout, bool reserveDs64, std::uint64_t riffSizeLimit) {
  WaveHeader header;
  header.IsRiffWave = true;
  header.ReservesDs64 = reserveDs64;
  header.RiffSizeLimit = riffSizeLimit;
  // The layout is the 12-byte preamble, then a 36-byte JUNK chunk when reserved, then the format
  // chunk, then a data chunk header. A 16-byte format payload gives 12 + 24 + 8 = 44 bytes, or 80
  // with the reserve. The RIFF size and data size stay zero until FinishedTrackHeader fills them.
  const std::size_t reserved = reserveDs64 ? kChunkHeaderSize + kDs64PayloadSize : 0;
  const std::size_t formatStart = kRiffPreambleSize + reserved;
  const std::size_t formatEnd = formatStart + layout.FormatChunk.size();
  header.TrackHeader.resize(formatEnd + kChunkHeaderSize);
  WriteTag(header.TrackHeader, 0, kRiffTag);
  WriteTag(header.TrackHeader, kWaveTagOffset, kWaveTag);
  if (reserveDs64) {
    // While the chunk is JUNK, a RIFF reader skips its 36 bytes. FinishedTrackHeader renames it
    // "ds64" in place when a track passes the limit.
    WriteTag(header.TrackHeader, kRiffPreambleSize, kJunkTag);
    Write32(header.TrackHeader, kRiffPreambleSize + 4, kDs64PayloadSize);
  }
  std::memcpy(header.TrackHeader.data() + formatStart, layout.FormatChunk.data(),
              layout.FormatChunk.size());
  WriteTag(header.TrackHeader, formatEnd, kDataTag);
  // With no reserve this is 20, the same as kTrackHeaderFormatPayload.
  header.FormatPayloadStart = formatStart + kChunkHeaderSize;
  const auto payload = std::span(layout.FormatChunk).subspan(kChunkHeaderSize);
  // WalkChunks makes sure the copied payload holds at least 16 bytes, so both reads stay inside
  // it.
  header.ByteRate = Read32(payload, kFormatByteRateOffset);
  header.BlockAlign = Read16(payload, kFormatBlockAlignOffset);
  header.DataSize = layout.DataSize;
  header.AudioStart = layout.AudioStart;
  return header;
}

WaveHeader FromFixedLayout(std::span<const std::uint8_t> fixed, bool isRiffWave,
                           std::uint64_t riffSizeLimit) {
  WaveHeader header;
  header.IsRiffWave = isRiffWave;
  header.RiffSizeLimit = riffSizeLimit;
  // The 46 input bytes are kept as they stand, stated sizes included. Fields are read at fixed
  // offsets, and the audio is taken to begin right after them.
  header.TrackHeader.assign(fixed.begin(), fixed.end());
  header.ByteRate = Read32(fixed, kFixedByteRateOffset);
  header.BlockAlign = Read16(fixed, kFixedBlockAlignOffset);
  header.DataSize = Read32(fixed, kFixedDataSizeOffset);
  header.AudioStart = kFixedHeaderSize;
  return header;
}

bool PassesLimit(const WaveHeader& header, std::uint64_t fileLength, std::uint64_t dataLength) {
  // The RIFF size field states the file's size less 8; taking the min first keeps a file under 8
  // bytes from wrapping. With a limit of 0xFFFFFFFF, a file of 4294967304 bytes states 4294967296
  // and passes.
  return fileLength - std::min<std::uint64_t>(fileLength, 8) > header.RiffSizeLimit ||
         dataLength > header.RiffSizeLimit;
}

}  // namespace

std::size_t MemoryByteSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
  // A read at or past the end gives 0, and a read running past it is cut short. Bytes of into
  // beyond the count are left as they were.
  if (offset >= bytes_.size()) {
    return 0;
  }
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes_.size() - offset));
  std::memcpy(into.data(), bytes_.data() + offset, count);
  return count;
}

WaveHeader ReadWaveHeader(ByteSource& input, std::uint64_t riffSizeLimit) {
  // The count read is not checked. A short input leaves the rest of the array zero, so the tag
  // checks below fail.
  std::array<std::uint8_t, kFixedHeaderSize> fixed{};  // bytes past the end read as zero
  input.ReadAt(0, fixed);
  const bool isWave = HasTag(fixed, kWaveTagOffset, kWaveTag);
  // An RF64 input whose walk fails gets a default-built header with only its limit set. It never
  // falls back to the fixed layout.
  if (isWave && HasTag(fixed, 0, kRf64Tag)) {
    if (auto layout = WalkChunks(input, true)) {
      return FromChunkLayout(std::move(*layout), true, riffSizeLimit);
    }
    WaveHeader unusable;
    unusable.RiffSizeLimit = riffSizeLimit;
    return unusable;
  }
  const bool isRiffWave = isWave && HasTag(fixed, 0, kRiffTag);
  if (isRiffWave) {
    if (auto layout = WalkChunks(input, false)) {
      // Room is reserved when the input lies within kDs64ReserveMargin of the limit. With a limit
      // of 0xFFFFFFFF, that is any input over 0xFFFFFFFF minus 16 MiB. A limit below the margin
      // makes the threshold 0.
      const bool mayPassLimit =
          input.Size() > riffSizeLimit - std::min(riffSizeLimit, kDs64ReserveMargin);
      return FromChunkLayout(std::move(*layout), mayPassLimit, riffSizeLimit);
    }
  }
  // Reached for a RIFF WAVE input whose walk failed, and for any input not tagged RIFF or RF64
  // WAVE.
  return FromFixedLayout(fixed, isRiffWave, riffSizeLimit);
}

bool FitsTrackHeader(const WaveHeader& header, std::uint64_t fileLength, std::uint64_t dataLength) {
  // A header with the reserve can always switch to RF64, so it fits whatever the sizes.
  return header.ReservesDs64 || !PassesLimit(header, fileLength, dataLength);
}

std::vector<std::uint8_t> FinishedTrackHeader(const WaveHeader& header, std::uint64_t fileLength) {
  // Takes every byte after the track header as audio data.
  return FinishedTrackHeader(header, fileLength, fileLength - header.TrackHeader.size());
}

std::vector<std::uint8_t> FinishedTrackHeader(const WaveHeader& header, std::uint64_t fileLength,
                                              std::uint64_t dataLength) {
  std::vector<std::uint8_t> bytes = header.TrackHeader;
  // In RF64 form, the preamble tag and both 32-bit sizes get the marker, the reserved JUNK chunk
  // becomes "ds64" with its 28-byte size already in place, and the real sizes go into its payload.
  // 5000000000 data bytes with BlockAlign 4 give a frame count of 1250000000, and BlockAlign 0
  // gives 0. The table stays empty.
  if (header.ReservesDs64 && PassesLimit(header, fileLength, dataLength)) {
    WriteTag(bytes, 0, kRf64Tag);
    Write32(bytes, kRiffSizeOffset, kRf64SizeInDs64);
    WriteTag(bytes, kRiffPreambleSize, kDs64Tag);
    const std::size_t payload = kRiffPreambleSize + kChunkHeaderSize;
    Write64(bytes, payload + kDs64RiffSizeOffset, fileLength - 8);
    Write64(bytes, payload + kDs64DataSizeOffset, dataLength);
    Write64(bytes, payload + kDs64FrameCountOffset,
            header.BlockAlign != 0 ? dataLength / header.BlockAlign : 0);
    Write32(bytes, payload + kDs64TableLengthOffset, 0);
    Write32(bytes, header.DataSizeOffset(), kRf64SizeInDs64);
    return bytes;
  }
  // Within the limit both sizes fit their 32-bit fields (FitsTrackHeader says when not).
  Write32(bytes, kRiffSizeOffset, static_cast<std::uint32_t>(fileLength - 8));
  // A header that reserved room but stays within the limit keeps its JUNK chunk.
  Write32(bytes, header.DataSizeOffset(), static_cast<std::uint32_t>(dataLength));
  return bytes;
}

}  // namespace varnolt::wavesplit
