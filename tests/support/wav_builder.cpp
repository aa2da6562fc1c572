/*
 * Builds a WAV file in memory for tests: the Tone, Silence and Append calls grow one audio buffer,
 * Trailer and DataSizeField set what follows the audio and what the data size field says, and
 * Bytes writes the chosen header layout in front of the audio and the trailer. Every multi-byte
 * field is written little-endian by the helpers below. Bytes checks the header it wrote against
 * HeaderSize, so a layout whose size table and writer disagree throws instead of yielding a
 * shifted file.
 */
#include "tests/support/wav_builder.h"

#include "tests/support/temporary_folder.h"

#include <cmath>
#include <stdexcept>

namespace varnolt::testing {
namespace {

// Writes the low 16 bits of value, low byte first; higher bits are dropped, so 0x12345 writes 0x45
// then 0x23.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

WavBuilder& WavBuilder::Tone(std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    // The byte depends on the buffer's current length, so a tone continues one pattern across
    // calls; the value runs from 1 to 255 and is never zero, e.g. at length 7 it is 1 + 259 % 255
    // = 5.
    audio_.push_back(static_cast<std::uint8_t>(1 + (audio_.size() * 37) % 255));
  }
  return *this;
}

WavBuilder& WavBuilder::ToneSeconds(double seconds) {
  return Tone(BytesFor(seconds));
}

WavBuilder& WavBuilder::Silence(std::size_t bytes) {
  audio_.insert(audio_.end(), bytes, 0);
  return *this;
}

WavBuilder& WavBuilder::Append(const std::vector<std::uint8_t>& bytes) {
  audio_.insert(audio_.end(), bytes.begin(), bytes.end());
  return *this;
}

WavBuilder& WavBuilder::SilenceSeconds(double seconds) {
  return Silence(BytesFor(seconds));
}

WavBuilder& WavBuilder::Trailer(std::vector<std::uint8_t> bytes) {
  trailer_ = std::move(bytes);
  return *this;
}

WavBuilder& WavBuilder::DataSizeField(std::uint32_t size) {
  dataSizeField_ = size;
  return *this;
}

std::size_t WavBuilder::BytesFor(double seconds) const {
  // Rounds to the nearest byte: the default 8000 Hz mono 16-bit format has 16000 bytes a second,
  // so 0.5 s gives 8000 bytes; the result is not rounded to a whole sample block.
  return static_cast<std::size_t>(std::llround(seconds * format_.ByteRate()));
}

// Size before the audio: 12 for RIFF/WAVE, 8 plus the fmt body, and 8 for the data chunk head;
// LIST adds 12 bytes (56 in all) and RF64 a 36-byte ds64 chunk (80 in all).
std::size_t WavBuilder::HeaderSize() const {
  switch (layout_) {
    case HeaderLayout::Canonical44:
      return 44;
    case HeaderLayout::Fixed46:
      return 46;
    case HeaderLayout::WithListChunk:
      return 44 + 8 + 4;
    case HeaderLayout::Extensible:
      return 68;
    case HeaderLayout::Rf64:
      return 44 + 8 + 28;
  }
  return 0;
}

std::vector<std::uint8_t> WavBuilder::Bytes() const {
  const std::uint32_t formatSize = layout_ == HeaderLayout::Fixed46      ? 18
                                   : layout_ == HeaderLayout::Extensible ? 40
                                                                         : 16;
  std::vector<std::uint8_t> out;
  // The RIFF size counts everything after its own first 8 bytes, so 100 audio bytes behind a
  // 44-byte header give 136.
  const std::uint64_t riffSize = HeaderSize() - 8 + audio_.size() + trailer_.size();
  // A negative field means no override, so the real audio length is written.
  const std::uint64_t dataSize =
      dataSizeField_ >= 0 ? static_cast<std::uint64_t>(dataSizeField_) : audio_.size();
  if (layout_ == HeaderLayout::Rf64) {
    PutTag(out, "RF64");
    Put32(out, 0xFFFFFFFF);
    PutTag(out, "WAVE");
    PutTag(out, "ds64");
    Put32(out, 28);
    // ds64 holds the 64-bit RIFF size, data size and sample count, each as its low then its high
    // 32-bit half, followed by a zero table length: 28 bytes in all.
    for (const std::uint64_t size : {riffSize, dataSize, dataSize / format_.BlockAlign()}) {
      Put32(out, static_cast<std::uint32_t>(size));
      Put32(out, static_cast<std::uint32_t>(size >> 32));
    }
    Put32(out, 0);
  } else {
    PutTag(out, "RIFF");
    Put32(out, static_cast<std::uint32_t>(riffSize));
    PutTag(out, "WAVE");
  }
  PutTag(out, "fmt ");
  Put32(out, formatSize);
  Put16(out, layout_ == HeaderLayout::Extensible ? 0xFFFE : 1);
  Put16(out, format_.Channels);
  Put32(out, format_.SampleRate);
  Put32(out, format_.ByteRate());
  Put16(out, format_.BlockAlign());
  Put16(out, format_.BitsPerSample);
  if (formatSize > 16) {
    Put16(out, formatSize - 18);  // size of the extension
    // The extension bytes after the size word are filled with 0x5A: 22 for Extensible, none for
    // Fixed46, which carries only a zero size word.
    out.resize(out.size() + formatSize - 18, 0x5A);
  }
  if (layout_ == HeaderLayout::WithListChunk) {
    PutTag(out, "LIST");
    Put32(out, 4);
    PutTag(out, "INFO");
  }
  PutTag(out, "data");
  // RF64 leaves the 32-bit data size at 0xFFFFFFFF; the real size is in ds64.
  Put32(out, layout_ == HeaderLayout::Rf64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(dataSize));
  if (out.size() != HeaderSize()) {
    throw std::logic_error("header layout size mismatch");
  }
  out.insert(out.end(), audio_.begin(), audio_.end());
  out.insert(out.end(), trailer_.begin(), trailer_.end());
  return out;
}

void WavBuilder::WriteTo(const std::filesystem::path& path) const {
  WriteFileBytes(path, Bytes());
}

}  // namespace varnolt::testing
