#pragma once

// Builds small WAV recordings for tests: a header in one of the layouts real files use,
// then audio made of tones (non-zero bytes) and digital silences (zero bytes).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varnolt::testing {

enum class HeaderLayout {
  Canonical44,    // "fmt " of 16 bytes, "data" right after: what most tools write
  Fixed46,        // "fmt " of 18 bytes: audio at byte 46
  WithListChunk,  // a "LIST" chunk between "fmt " and "data"
  Extensible,     // "fmt " of 40 bytes
  Rf64,           // "RF64" with a "ds64" chunk first, both 32-bit sizes 0xFFFFFFFF
};

struct WavFormat {
  std::uint32_t SampleRate = 8000;
  std::uint16_t Channels = 1;
  std::uint16_t BitsPerSample = 16;

  std::uint16_t BlockAlign() const {
    return static_cast<std::uint16_t>(Channels * (BitsPerSample / 8));
  }
  std::uint32_t ByteRate() const { return SampleRate * BlockAlign(); }
};

class WavBuilder {
 public:
  explicit WavBuilder(WavFormat format = {}, HeaderLayout layout = HeaderLayout::Canonical44)
      : format_(format), layout_(layout) {}

  // Non-zero audio bytes; the pattern never holds a zero byte, so a tone is never silence.
  WavBuilder& Tone(std::size_t bytes);
  WavBuilder& ToneSeconds(double seconds);
  WavBuilder& Silence(std::size_t bytes);
  WavBuilder& SilenceSeconds(double seconds);
  // Audio bytes as given (samples laid out by the test).
  WavBuilder& Append(const std::vector<std::uint8_t>& bytes);
  // Bytes after the data chunk (a trailing chunk), which never belong to any track.
  WavBuilder& Trailer(std::vector<std::uint8_t> bytes);
  // Overrides the data chunk's size field (a lying header).
  WavBuilder& DataSizeField(std::uint32_t size);

  const std::vector<std::uint8_t>& Audio() const { return audio_; }
  std::size_t HeaderSize() const;
  std::vector<std::uint8_t> Bytes() const;
  void WriteTo(const std::filesystem::path& path) const;

 private:
  std::size_t BytesFor(double seconds) const;

  WavFormat format_;
  HeaderLayout layout_;
  std::vector<std::uint8_t> audio_;
  std::vector<std::uint8_t> trailer_;
  std::int64_t dataSizeField_ = -1;
};

}  // namespace varnolt::testing
