// varnolt-make-recording: writes a test recording, 44.1 kHz 16-bit stereo, made of songs
// (a tone with a little noise, never a whole block of zeros) separated by digital silences.
//
//   varnolt-make-recording OUTPUT.wav [--megabytes N] [--songs N] [--gap SECONDS]
//
// Memory stays constant whatever the size: the file is written in chunks.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each frame holds one 16-bit sample per channel, so a frame is 4 bytes and a second is 44100 × 4
// = 176400 bytes.
constexpr std::uint32_t kSampleRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBytesPerSample = 2;
constexpr std::uint32_t kByteRate = kSampleRate * kChannels * kBytesPerSample;
constexpr std::size_t kFrameBytes = kChannels * kBytesPerSample;
constexpr double kPi = 3.14159265358979323846;

struct Settings {
  std::string Output;
  double Megabytes = 50;
  int Songs = 12;
  double GapSeconds = 4;
};

// Writes the low 8 bits first, then the next 8, which is the little-endian order the WAV header
// and samples use.
void Put16(std::vector<unsigned char>& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Builds the 44-byte header for uncompressed PCM. The RIFF size field is 36 + dataSize: the whole
// file minus the 8 bytes of "RIFF" and the size field itself.
std::vector<unsigned char> Header(std::uint32_t dataSize) {
  std::vector<unsigned char> header;
  for (const char c : std::string("RIFF"))
    header.push_back(static_cast<unsigned char>(c));
  Put32(header, 36 + dataSize);
  for (const char c : std::string("WAVEfmt "))
    header.push_back(static_cast<unsigned char>(c));
  Put32(header, 16);
  Put16(header, 1);
  Put16(header, kChannels);
  Put32(header, kSampleRate);
  Put32(header, kByteRate);
  Put16(header, kFrameBytes);
  Put16(header, kBytesPerSample * 8);
  for (const char c : std::string("data"))
    header.push_back(static_cast<unsigned char>(c));
  Put32(header, dataSize);
  return header;
}

// Writes `frames` frames of song `song`: a tone whose pitch differs per song, plus noise.
void WriteSong(std::FILE* file, int song, std::uint64_t frames, std::uint32_t& noise) {
  std::vector<unsigned char> chunk;
  chunk.reserve(65536 * kFrameBytes);
  // The pitch rises by 55 Hz per song, so song 0 is 220 Hz and song 1 is 275 Hz.
  const double step = 2 * kPi * (220.0 + 55.0 * song) / kSampleRate;
  for (std::uint64_t frame = 0; frame < frames; ++frame) {
    for (int channel = 0; channel < kChannels; ++channel) {
      // The noise generator is passed by reference, so its sequence continues from one song into
      // the next.
      noise = noise * 1664525u + 1013904223u;
      // noise >> 26 lies in 0..63, so the added noise is -32..31. With the 6000 amplitude, every
      // sample stays well within int16.
      const auto sample = static_cast<std::int16_t>(
          6000 * std::sin(step * static_cast<double>(frame)) + static_cast<int>(noise >> 26) - 32);
      Put16(chunk, static_cast<std::uint16_t>(sample));
    }
    // Flushes every 65536 frames (262144 bytes), so memory use does not grow with the song length.
    if (chunk.size() >= 65536 * kFrameBytes) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      chunk.clear();
    }
  }
  std::fwrite(chunk.data(), 1, chunk.size(), file);
}

void WriteSilence(std::FILE* file, std::uint64_t frames) {
  const std::vector<unsigned char> zeros(65536 * kFrameBytes, 0);
  // Writes zeros in pieces of at most 262144 bytes until frames × 4 bytes are written.
  for (std::uint64_t left = frames * kFrameBytes; left > 0;) {
    const std::size_t count = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    std::fwrite(zeros.data(), 1, count, file);
    left -= count;
  }
}

bool Parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option takes the next argument as its value. A trailing "--x" with no value is taken as
    // OUTPUT if none has been given yet. atof yields 0 for text that is not a number, which the
    // final check rejects for --songs and --megabytes.
    if (argument.starts_with("--") && i + 1 < argc) {
      const double value = std::atof(argv[++i]);
      if (argument == "--megabytes") {
        settings.Megabytes = value;
      } else if (argument == "--songs") {
        settings.Songs = static_cast<int>(value);
      } else if (argument == "--gap") {
        settings.GapSeconds = value;
      } else {
        return false;
      }
    } else if (settings.Output.empty()) {
      settings.Output = argument;
    } else {
      return false;
    }
  }
  // The 4000 MB limit keeps dataSize, and the header's 36 + dataSize, within 32 bits.
  return !settings.Output.empty() && settings.Songs > 0 && settings.Megabytes > 0 &&
         settings.Megabytes < 4000 && settings.GapSeconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!Parse(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: varnolt-make-recording OUTPUT.wav [--megabytes N] [--songs N] "
                 "[--gap SECONDS]\n");
    return 2;
  }
  const auto gapFrames = static_cast<std::uint64_t>(settings.GapSeconds * kSampleRate);
  // Example with the defaults: 50e6 / 4 gives 12,500,000 frames. The 11 gaps of 176400 frames take
  // 1,940,400, leaving 879,966 frames per song. dataSize becomes 49,999,968 bytes, because the
  // division rounds down.
  const auto totalFrames = static_cast<std::uint64_t>(settings.Megabytes * 1e6 / kFrameBytes);
  const std::uint64_t gaps = gapFrames * static_cast<std::uint64_t>(settings.Songs - 1);
  if (totalFrames <= gaps) {
    std::fprintf(stderr, "varnolt-make-recording: too small for the silences\n");
    return 2;
  }
  const std::uint64_t songFrames =
      (totalFrames - gaps) / static_cast<std::uint64_t>(settings.Songs);
  const auto dataSize = static_cast<std::uint32_t>(
      (songFrames * static_cast<std::uint64_t>(settings.Songs) + gaps) * kFrameBytes);

  std::FILE* file = std::fopen(settings.Output.c_str(), "wb");
  if (file == nullptr) {
    std::perror(settings.Output.c_str());
    return 1;
  }
  const auto header = Header(dataSize);
  std::fwrite(header.data(), 1, header.size(), file);
  std::uint32_t noise = 12345;
  for (int song = 0; song < settings.Songs; ++song) {
    if (song > 0) {
      WriteSilence(file, gapFrames);
    }
    WriteSong(file, song, songFrames, noise);
  }
  // The error flag is read before fclose, since the stream may not be used after it is closed.
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) {
    std::perror(settings.Output.c_str());
    return 1;
  }
  return 0;
}
