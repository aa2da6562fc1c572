/*
 * Reads a wave file's format chunk into a SampleFormat and decides whether its samples can be
 * measured for levels. ReadSampleFormat takes each field at a fixed little-endian offset, and a
 * payload too short for a field leaves that field zero. An extensible format is reduced to the tag
 * of its standard sub-format. MeasurableEncoding then maps tag and bit depth to a SampleEncoding,
 * checks the frame size and returns the refusal text of the first check that fails.
 */
#include "wavesplit/sample_format.h"

#include <algorithm>

#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
namespace {

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // A read past the payload's end gives 0 rather than failing, so a truncated format chunk yields
  // zero fields that MeasurableEncoding refuses later.
  if (offset + 2 > bytes.size()) {
    return 0;
  }
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Low half first; when only the low half fits, the high half reads as 0.
  return static_cast<std::uint32_t>(Read16(bytes, offset)) |
         static_cast<std::uint32_t>(Read16(bytes, offset + 2)) << 16;
}

// The tag an extensible format stands for, or 0 when its sub-format is no standard one.
std::uint16_t SubFormatTag(std::span<const std::uint8_t> payload) {
  if (payload.size() < kExtensibleFormatPayload) {
    return 0;
  }
  // A sub-format counts as standard only when the bytes after its first two match
  // kSubFormatGuidTail; those first two bytes are the tag.
  const auto tail = payload.subspan(kFormatSubFormatOffset + 2, kSubFormatGuidTail.size());
  if (!std::equal(tail.begin(), tail.end(), kSubFormatGuidTail.begin())) {
    return 0;
  }
  return Read16(payload, kFormatSubFormatOffset);
}

std::optional<SampleEncoding> EncodingOf(std::uint16_t tag, std::uint16_t bits) {
  if (tag == kFormatTagFloat) {
    return bits == 32 ? std::optional(SampleEncoding::Float32) : std::nullopt;
  }
  if (tag != kFormatTagPcm) {
    return std::nullopt;
  }
  switch (bits) {
    case 8:
      return SampleEncoding::UnsignedInt8;
    case 16:
      return SampleEncoding::SignedInt16;
    case 24:
      return SampleEncoding::SignedInt24;
    case 32:
      return SampleEncoding::SignedInt32;
    default:
      return std::nullopt;
  }
}

std::string Refuse(const std::string& reason) {
  return "Cannot measure levels in this file: " + reason + ".";
}

std::string HexTag(std::uint16_t tag) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  // Four digits, highest nibble first: tag 300 gives "0x012C".
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += kDigits[(tag >> shift) & 0xF];
  }
  return text;
}

}  // namespace

SampleFormat ReadSampleFormat(std::span<const std::uint8_t> payload) {
  SampleFormat format;
  format.FormatTag = Read16(payload, kFormatTagOffset);
  format.Channels = Read16(payload, kFormatChannelsOffset);
  format.SampleRate = Read32(payload, kFormatSampleRateOffset);
  format.BlockAlign = Read16(payload, kFormatBlockAlignOffset);
  format.BitsPerSample = Read16(payload, kFormatBitsOffset);
  if (format.FormatTag == kFormatTagExtensible) {
    format.Extensible = true;
    // An unknown sub-format leaves FormatTag 0 with Extensible still true, which
    // MeasurableEncoding reports with its own text.
    format.FormatTag = SubFormatTag(payload);
  }
  return format;
}

SampleFormat ReadSampleFormat(const WaveHeader& header) {
  const std::span<const std::uint8_t> bytes = header.TrackHeader;
  const std::size_t start = header.FormatPayloadStart;
  // A header too short to hold the data chunk's tag and size gives a default SampleFormat, whose
  // zero channels are refused.
  if (bytes.size() < start + kChunkHeaderSize) {
    return {};
  }
  // The track header ends in the data chunk's tag and size.
  return ReadSampleFormat(bytes.subspan(start, bytes.size() - start - kChunkHeaderSize));
}

EncodingCheck MeasurableEncoding(const SampleFormat& format) {
  if (format.Channels == 0) {
    return {std::nullopt, Refuse("the header gives it no channels")};
  }
  const auto encoding = EncodingOf(format.FormatTag, format.BitsPerSample);
  if (!encoding) {
    if (format.FormatTag == kFormatTagPcm || format.FormatTag == kFormatTagFloat) {
      return {std::nullopt, Refuse(std::to_string(format.BitsPerSample) + "-bit " +
                                   (format.FormatTag == kFormatTagPcm ? "integer" : "float") +
                                   " samples are not supported")};
    }
    return {
        std::nullopt,
        Refuse(format.Extensible && format.FormatTag == 0
                   ? std::string("its extensible format has an unknown sub-format")
                   : "encoding " + HexTag(format.FormatTag) + " is neither integer nor float PCM")};
  }
  // Only 8, 16, 24 and 32 bits reach here, so the division is exact: 2 channels of 24 bits make 6
  // bytes.
  const std::uint32_t frameBytes = std::uint32_t{format.Channels} * (format.BitsPerSample / 8U);
  if (format.BlockAlign != frameBytes) {
    return {std::nullopt,
            Refuse("its frames of " + std::to_string(format.BlockAlign) + " bytes cannot hold " +
                   std::to_string(format.Channels) + " channel(s) of " +
                   std::to_string(format.BitsPerSample) + "-bit samples")};
  }
  if (frameBytes > kBlockSize) {
    return {std::nullopt,
            Refuse("its frames are longer than " + std::to_string(kBlockSize) + " bytes")};
  }
  // An empty reason marks success.
  return {encoding, {}};
}

}  // namespace varnolt::wavesplit
