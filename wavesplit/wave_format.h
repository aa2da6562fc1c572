#pragma once

// Fixed values of the WAV files the splitter reads and writes, and of its scan.

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnolt::wavesplit {

using FourCC = std::array<char, 4>;

inline constexpr FourCC kRiffTag = {'R', 'I', 'F', 'F'};
inline constexpr FourCC kWaveTag = {'W', 'A', 'V', 'E'};
inline constexpr FourCC kFormatTag = {'f', 'm', 't', ' '};
inline constexpr FourCC kDataTag = {'d', 'a', 't', 'a'};

// RF64 (EBU Tech 3306), the RIFF form for files past 4 GiB: "RF64" in place of "RIFF", the
// 32-bit sizes of the file and the data chunk set to kRf64SizeInDs64, and the real sizes
// in a "ds64" chunk that comes first: the file's size less 8, the data chunk's size and
// the number of sample frames (64 bits each), then a table of further chunk sizes
// (a 32-bit count of entries of a tag and a 64-bit size).
inline constexpr FourCC kRf64Tag = {'R', 'F', '6', '4'};
inline constexpr FourCC kDs64Tag = {'d', 's', '6', '4'};
inline constexpr FourCC kJunkTag = {'J', 'U', 'N', 'K'};
inline constexpr std::uint32_t kRf64SizeInDs64 = 0xFFFFFFFF;
inline constexpr std::size_t kDs64PayloadSize = 28;
inline constexpr std::size_t kDs64RiffSizeOffset = 0;
inline constexpr std::size_t kDs64DataSizeOffset = 8;
inline constexpr std::size_t kDs64FrameCountOffset = 16;
inline constexpr std::size_t kDs64TableLengthOffset = 24;
inline constexpr std::size_t kDs64TableEntrySize = 12;

// The largest size a RIFF header's 32-bit fields can state. A track file whose size less
// 8, or whose audio, would pass it is written as RF64.
inline constexpr std::uint64_t kRiffSizeLimit = 0xFFFFFFFF;
// Track headers reserve room for a "ds64" chunk (as a "JUNK" chunk, which every reader
// skips) when a track could pass the limit: for an RF64 input, and for an input within
// this much of the limit, which leaves room for a tags chunk and padding.
inline constexpr std::uint64_t kDs64ReserveMargin = 16u << 20;
// RF64 data sizes beyond this are taken as this: no file is that large, and offsets
// computed from it stay far from overflowing.
inline constexpr std::uint64_t kMaxRf64DataSize = std::uint64_t{1} << 62;

// The fixed header layout used when the chunk walk finds no usable "fmt "/"data" pair.
inline constexpr std::size_t kFixedHeaderSize = 46;
inline constexpr std::size_t kFixedByteRateOffset = 28;
inline constexpr std::size_t kFixedBlockAlignOffset = 32;
inline constexpr std::size_t kFixedDataSizeOffset = 42;

// RIFF container layout.
inline constexpr std::size_t kRiffPreambleSize = 12;  // "RIFF", size, "WAVE"
inline constexpr std::size_t kRiffSizeOffset = 4;
inline constexpr std::size_t kWaveTagOffset = 8;
inline constexpr std::size_t kChunkHeaderSize = 8;  // tag, little-endian size
inline constexpr std::size_t kMinFormatPayload = 16;
inline constexpr std::size_t kFormatByteRateOffset = 8;  // within the "fmt " payload
inline constexpr std::size_t kFormatBlockAlignOffset = 12;

// A "fmt " chunk is a few dozen bytes in every real file. Each track file carries a copy,
// so a larger one is not taken as a format chunk: the header then falls back to the
// fixed layout, and memory stays small whatever the file claims.
inline constexpr std::size_t kMaxFormatPayload = 64 * 1024;

// How many chunks the walk looks at before it gives up on finding "fmt " and "data";
// real files have a handful, a hostile one must not make the walk run for minutes.
inline constexpr int kMaxChunksWalked = 4096;

// The scan's unit: silence is a whole block of zero bytes.
inline constexpr std::size_t kBlockSize = 1024;

// The largest BlockAlign a track after a silence is aligned to; with a larger one (or 0)
// it begins at its first non-zero byte. Real formats have frames of a few dozen bytes.
inline constexpr std::size_t kMaxAlignedFrame = 1024;

// The scan reads through a buffer of this size (and writes straight from it); the 1024-byte
// block stays the unit of its logic. 128 KiB stays in the processor's cache between the
// read and the write, which measured faster than larger buffers.
inline constexpr std::size_t kIoBufferSize = 128 * 1024;

// A mapped input is read through a window of this size, moved along as the scan goes:
// large enough that moving it costs little, small enough that the pages it holds keep the
// run's resident memory small whatever the input's size.
inline constexpr std::size_t kMapWindowSize = 2 * 1024 * 1024;
// A progress text is shown at the first block and then once every this many blocks plus one.
inline constexpr std::int64_t kProgressInterval = 2000;

// Sample encodings a level threshold can measure: the format chunk's tag, and for the
// extensible tag the first two bytes of its sub-format GUID, whose other 14 bytes are
// always kSubFormatGuidTail.
inline constexpr std::uint16_t kFormatTagPcm = 0x0001;
inline constexpr std::uint16_t kFormatTagFloat = 0x0003;
inline constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;
inline constexpr std::array<std::uint8_t, 14> kSubFormatGuidTail = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Offsets within the "fmt " payload, and its size with the extensible fields.
inline constexpr std::size_t kFormatTagOffset = 0;
inline constexpr std::size_t kFormatChannelsOffset = 2;
inline constexpr std::size_t kFormatSampleRateOffset = 4;
inline constexpr std::size_t kFormatBitsOffset = 14;
inline constexpr std::size_t kFormatValidBitsOffset = 18;
inline constexpr std::size_t kFormatSubFormatOffset = 24;
inline constexpr std::size_t kExtensibleFormatPayload = 40;
// Where the "fmt " payload starts in a track header, in both header layouts, unless the
// header reserves room for a "ds64" chunk before it.
inline constexpr std::size_t kTrackHeaderFormatPayload = 20;

// RIFF tags of the LIST/INFO chunk that --tags appends to a track file.
inline constexpr FourCC kListTag = {'L', 'I', 'S', 'T'};
inline constexpr FourCC kInfoTag = {'I', 'N', 'F', 'O'};
inline constexpr FourCC kTitleTag = {'I', 'N', 'A', 'M'};
inline constexpr FourCC kTrackNumberTag = {'I', 'T', 'R', 'K'};
inline constexpr FourCC kAlbumTag = {'I', 'P', 'R', 'D'};

}  // namespace varnolt::wavesplit
