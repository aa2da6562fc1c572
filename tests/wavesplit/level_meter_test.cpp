// The level meter of threshold runs: which formats it measures, and where it puts the line
// between quiet and loud for each sample encoding.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/wav_builder.h"
#include "wavesplit/level_meter.h"
#include "wavesplit/sample_format.h"
#include "wavesplit/silence_survey.h"

namespace varnolt::wavesplit {
namespace {

// Fields of a format chunk payload. The defaults describe 16-bit stereo integer PCM.
struct FormatFields {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint16_t blockAlign = 4;
  std::uint16_t bits = 16;
  std::uint16_t subFormat = 0;  // not 0: the extensible format with this sub-format
};

// Writes the low 16 bits little-endian. Higher bits of the value are dropped.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Builds a 16-byte plain payload, or a 40-byte extensible one with tag 0xFFFE. The byte rate field
// is left at zero, and 44100 fits in the low half of the 32-bit sample rate field.
std::vector<std::uint8_t> FormatPayload(const FormatFields& fields) {
  std::vector<std::uint8_t> payload(fields.subFormat != 0 ? 40 : 16, 0);
  Put16(payload, 0, fields.subFormat != 0 ? 0xFFFE : fields.tag);
  Put16(payload, 2, fields.channels);
  Put16(payload, 4, 44100);
  Put16(payload, 12, fields.blockAlign);
  Put16(payload, 14, fields.bits);
  if (fields.subFormat != 0) {
    // The extension size of 22 follows the 16 plain bytes. The sub-format is the first two GUID
    // bytes, and the fixed tail fills the remaining 14.
    Put16(payload, 16, 22);
    Put16(payload, 24, fields.subFormat);
    const std::uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(payload.data() + 26, tail, sizeof tail);
  }
  return payload;
}

TEST(MeasurableEncoding, AcceptsIntegerAndFloatPcmPlainOrExtensible) {
  const struct {
    FormatFields fields;
    SampleEncoding encoding;
  } cases[] = {
      {{1, 1, 1, 8, 0}, SampleEncoding::UnsignedInt8},
      {{1, 2, 4, 16, 0}, SampleEncoding::SignedInt16},
      {{1, 2, 6, 24, 0}, SampleEncoding::SignedInt24},
      {{1, 1, 4, 32, 0}, SampleEncoding::SignedInt32},
      {{3, 2, 8, 32, 0}, SampleEncoding::Float32},
      {{0, 6, 18, 24, 1}, SampleEncoding::SignedInt24},
      {{0, 2, 8, 32, 3}, SampleEncoding::Float32},
      {{1, 256, 1024, 32, 0}, SampleEncoding::SignedInt32},  // a frame as long as a block
  };
  for (const auto& c : cases) {
    const auto check = MeasurableEncoding(ReadSampleFormat(FormatPayload(c.fields)));
    // On failure, the refusal text shows why the format was rejected.
    ASSERT_TRUE(check.Encoding) << check.Refusal;
    EXPECT_EQ(*check.Encoding, c.encoding) << c.fields.bits;
  }
}

// Each refusal names the first problem found, prefixed by a fixed sentence and ending with a full
// stop.
TEST(MeasurableEncoding, RefusesOtherEncodingsAndNonsensicalFrames) {
  const struct {
    FormatFields fields;
    const char* refusal;
  } cases[] = {
      {{1, 0, 0, 16, 0}, "the header gives it no channels"},
      {{1, 2, 3, 16, 0}, "its frames of 3 bytes cannot hold 2 channel(s) of 16-bit samples"},
      {{1, 1, 2, 24, 0}, "its frames of 2 bytes cannot hold 1 channel(s) of 24-bit samples"},
      {{1, 2, 0, 16, 0}, "its frames of 0 bytes cannot hold 2 channel(s) of 16-bit samples"},
      {{1, 1, 2, 12, 0}, "12-bit integer samples are not supported"},
      {{3, 1, 8, 64, 0}, "64-bit float samples are not supported"},
      {{2, 2, 4, 4, 0}, "encoding 0x0002 is neither integer nor float PCM"},
      {{0x55, 2, 1, 0, 0}, "encoding 0x0055 is neither integer nor float PCM"},
      {{0, 2, 4, 16, 2}, "encoding 0x0002 is neither integer nor float PCM"},
      {{1, 257, 1028, 32, 0}, "its frames are longer than 1024 bytes"},
  };
  for (const auto& c : cases) {
    const auto check = MeasurableEncoding(ReadSampleFormat(FormatPayload(c.fields)));
    EXPECT_FALSE(check.Encoding);
    EXPECT_EQ(check.Refusal, std::string("Cannot measure levels in this file: ") + c.refusal + ".");
  }
  // An extensible format whose GUID is not a standard sub-format, and one cut short.
  auto foreign = FormatPayload({0, 2, 4, 16, 1});
  // Changing the last GUID byte leaves the sub-format number intact but makes the GUID unknown.
  foreign[39] = 0;
  EXPECT_EQ(MeasurableEncoding(ReadSampleFormat(foreign)).Refusal,
            "Cannot measure levels in this file: its extensible format has an unknown "
            "sub-format.");
  // Cut to 30 bytes, the GUID is incomplete, and the format is refused.
  foreign.resize(30);
  EXPECT_FALSE(MeasurableEncoding(ReadSampleFormat(foreign)).Encoding);
}

TEST(ReadSampleFormat, FromTheHeaderOfEveryLayout) {
  using testing::HeaderLayout;
  for (const auto layout :
       {HeaderLayout::Canonical44, HeaderLayout::Fixed46, HeaderLayout::WithListChunk}) {
    testing::WavBuilder builder(testing::WavFormat{48000, 2, 24}, layout);
    builder.Tone(60);
    const auto bytes = builder.Bytes();
    MemoryByteSource source(bytes);
    // Every layout yields the same 24-bit stereo fields: a block align of 2 × 3 = 6.
    const SampleFormat format = ReadSampleFormat(ReadWaveHeader(source));
    EXPECT_EQ(format.FormatTag, 1);
    EXPECT_EQ(format.Channels, 2);
    EXPECT_EQ(format.SampleRate, 48000u);
    EXPECT_EQ(format.BitsPerSample, 24);
    EXPECT_EQ(format.BlockAlign, 6);
  }
}

// Little-endian bytes of samples.
template <typename Sample>
std::vector<std::uint8_t> Bytes(std::initializer_list<Sample> samples, std::size_t width) {
  // Copies the first width bytes of each sample's memory. On a little-endian host these are its
  // low bytes, so an int32 with width 3 gives a packed 24-bit sample.
  std::vector<std::uint8_t> out;
  for (const Sample sample : samples) {
    std::uint8_t raw[sizeof(Sample)];
    std::memcpy(raw, &sample, sizeof raw);
    out.insert(out.end(), raw, raw + width);
  }
  return out;
}

// Each encoding counts a sample exactly at half scale as quiet and anything beyond it as loud.
// 8-bit is measured from 0x80.
TEST(LevelMeter, QuietUpToTheThresholdForEveryEncoding) {
  // At -6.0206 dB the level is exactly half of full scale.
  const double half = -20.0 * std::log10(2.0);
  const struct {
    const char* name;
    SampleEncoding encoding;
    std::uint16_t blockAlign;
    std::vector<std::uint8_t> quiet;
    std::vector<std::uint8_t> loud;
  } cases[] = {
      {"8-bit from its centre", SampleEncoding::UnsignedInt8, 1,
       Bytes<std::uint8_t>({0x80, 0xC0, 0x40, 0x80}, 1),
       Bytes<std::uint8_t>({0x80, 0x3F, 0x80}, 1)},
      {"8-bit full scale up", SampleEncoding::UnsignedInt8, 1, Bytes<std::uint8_t>({0x80}, 1),
       Bytes<std::uint8_t>({0xFF}, 1)},
      {"16-bit", SampleEncoding::SignedInt16, 4, Bytes<std::int16_t>({16384, -16384, 0, 5}, 2),
       Bytes<std::int16_t>({0, 0, -16385, 0}, 2)},
      {"16-bit most negative", SampleEncoding::SignedInt16, 2, Bytes<std::int16_t>({0}, 2),
       Bytes<std::int16_t>({-32768}, 2)},
      {"24-bit", SampleEncoding::SignedInt24, 6, Bytes<std::int32_t>({0x400000, -0x400000}, 3),
       Bytes<std::int32_t>({0x400001, 0}, 3)},
      {"24-bit negative", SampleEncoding::SignedInt24, 3, Bytes<std::int32_t>({-1}, 3),
       Bytes<std::int32_t>({-0x400001}, 3)},
      {"32-bit", SampleEncoding::SignedInt32, 8, Bytes<std::int32_t>({0x40000000, -0x40000000}, 4),
       Bytes<std::int32_t>({std::numeric_limits<std::int32_t>::min(), 0}, 4)},
      {"float", SampleEncoding::Float32, 8, Bytes<float>({0.5F, -0.5F, 0.0F, -0.0F}, 4),
       Bytes<float>({0.0F, -0.5000001F}, 4)},
      {"float NaN and overs are loud", SampleEncoding::Float32, 4, Bytes<float>({0.25F}, 4),
       Bytes<float>({std::numeric_limits<float>::quiet_NaN(), 1.5F}, 4)},
  };
  for (const auto& c : cases) {
    // The blockAlign values only need to hold whole frames of the samples given.
    const LevelMeter meter(c.encoding, c.blockAlign, half);
    EXPECT_TRUE(meter.IsQuiet(c.quiet)) << c.name;
    EXPECT_FALSE(meter.IsQuiet(c.loud)) << c.name;
  }
}

TEST(LevelMeter, PeaksInLongBlocksAndTheirTails) {
  // Long enough for the vector loops, with the loud sample at every position in turn.
  const LevelMeter meter(SampleEncoding::SignedInt16, 2, -50.0);
  // 32768 / 10^2.5 is about 103.6.
  EXPECT_EQ(meter.QuietLimit(), 103u);  // 32768 / 10^2.5, rounded down
  // 300 samples make 600 bytes. Each sample at -103 sits right at the quiet limit, and one at 104
  // in turn must set the peak, alternating sign to cover both.
  std::vector<std::int16_t> samples(300, -103);
  for (std::size_t at = 0; at < samples.size(); ++at) {
    samples[at] = at % 2 == 0 ? 104 : -104;
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    EXPECT_EQ(meter.Peak(bytes), 104u) << at;
    samples[at] = -103;
  }
}

TEST(LevelMeter, ReadsOnlyWholeSamplesInsideTheBytes) {
  // Odd lengths: the bytes after the last whole sample are not read (AddressSanitizer
  // checks that nothing past the end is either).
  const LevelMeter meter24(SampleEncoding::SignedInt24, 3, -50.0);
  // 1024 bytes hold 341 whole 3-byte samples, in bytes 0 to 1022, plus one leftover byte.
  std::vector<std::uint8_t> bytes(1024, 0);
  bytes[1023] = 0x7F;  // the 342nd sample would be loud, but it is not whole
  EXPECT_TRUE(meter24.IsQuiet(bytes));
  // Sample 341 covers bytes 1020 to 1022, so 0x7F in its top byte makes it loud.
  bytes[1022] = 0x7F;  // the high byte of the last whole sample
  EXPECT_FALSE(meter24.IsQuiet(bytes));
  const LevelMeter meterFloat(SampleEncoding::Float32, 4, -50.0);
  // Three bytes hold no whole float, so nothing is measured and the block is quiet, as an empty
  // one is.
  EXPECT_TRUE(meterFloat.IsQuiet(std::vector<std::uint8_t>{0x00, 0x00, 0x80}));
  EXPECT_TRUE(meterFloat.IsQuiet({}));
}

TEST(LevelMeter, FirstLoudFrameLooksAtEveryChannel) {
  // Stereo 16-bit frames of 4 bytes with a quiet limit of 103. Frame 1 at ±50 is quiet, frame 2
  // has 2000 on the right.
  const LevelMeter meter(SampleEncoding::SignedInt16, 4, -50.0);
  // Frames of left and right: the third frame's right channel is the first loud sample.
  const auto bytes = Bytes<std::int16_t>({0, 0, 50, -50, 0, 2000, 3000, 3000}, 2);
  // The result is a byte offset: frame 2 starts at 8. When no frame is loud, the result is the
  // length of the bytes.
  EXPECT_EQ(meter.FirstLoudFrame(bytes), 8u);
  EXPECT_EQ(meter.FirstLoudFrame(std::span(bytes).first(8)), 8u) << "none: the length";
  const auto partial = Bytes<std::int16_t>({0, 0, 9000}, 2);  // a loud half frame at the end
  // The 9000 is half a frame, so it is ignored, and no loud frame leaves the result at 6.
  EXPECT_EQ(meter.FirstLoudFrame(partial), partial.size());
  // LoudEnd is the byte just past the last loud whole frame, or 0 when there is none.
  EXPECT_EQ(meter.LoudEnd(partial), 0u);
  EXPECT_EQ(meter.LoudEnd(bytes), bytes.size());
  // Frame 1 has 104 on the right and is loud, frame 3 at -5 is quiet, so the end is at byte 8.
  EXPECT_EQ(meter.LoudEnd(Bytes<std::int16_t>({0, 0, 0, 104, 0, 0, -5, 0}, 2)), 8u);
}

TEST(LevelMeter, DecibelsOfMagnitudes) {
  const LevelMeter meter(SampleEncoding::SignedInt16, 2, -50.0);
  // 20 × log10(3277 / 32768) is about -20.
  EXPECT_NEAR(meter.Decibels(3277), -20.0, 0.01);
  EXPECT_EQ(meter.Decibels(0), -std::numeric_limits<double>::infinity());
  const LevelMeter meterFloat(SampleEncoding::Float32, 4, -50.0);
  // For float the magnitude is the float's bit pattern: 0.001 of full scale is -60 dB.
  EXPECT_NEAR(meterFloat.Decibels(std::bit_cast<std::uint32_t>(0.001F)), -60.0, 0.001);
  EXPECT_NEAR(meterFloat.Decibels(meterFloat.QuietLimit()), -50.0, 0.0001);
}

TEST(SurveySilence, LongestZeroRunAcrossBlocks) {
  std::vector<std::uint8_t> data(3000, 7);
  // The run covers offsets 1000 to 1899, 900 bytes, across the block edge at 1024. The later run
  // of 300 is shorter.
  std::fill(data.begin() + 1000, data.begin() + 1900, 0);  // crosses the first block's end
  std::fill(data.begin() + 2100, data.begin() + 2400, 0);
  MemoryByteSource source(data);
  // Without a meter only zero runs are surveyed, so no peak is reported.
  const auto survey = SurveySilence(source, 0, data.size(), nullptr, 4000);
  EXPECT_EQ(survey.LongestZeroRun, 900u);
  EXPECT_FALSE(survey.QuietestPeak);
  // With the end at 1500 the run covers 1000 to 1499, 500 bytes.
  EXPECT_EQ(SurveySilence(source, 0, 1500, nullptr, 4000).LongestZeroRun, 500u)
      << "nothing past the end is read";
}

TEST(WindowPeak, LoudestOfTheLastBlocksOnceTheWindowIsFull) {
  // With a width of 3, the windows give max(5,1,2) = 5, then 9 three times, then max(0,0,0) = 0,
  // max(0,0,4) = 4 and max(0,4,4) = 4.
  const std::uint32_t peaks[] = {5, 1, 2, 9, 0, 0, 0, 4, 4};
  const std::optional<std::uint32_t> loudest[] = {std::nullopt, std::nullopt, 5, 9, 9, 9, 0, 4, 4};
  WindowPeak window(3);
  for (std::size_t i = 0; i < std::size(peaks); ++i) {
    EXPECT_EQ(window.Add(peaks[i]), loudest[i]) << "block " << i;
  }
  WindowPeak single(0);  // no width is a window of one block
  EXPECT_EQ(single.Add(7), 7u);
  EXPECT_EQ(single.Add(2), 2u);
}

TEST(SurveySilence, QuietestStretchOfTheSilenceLength) {
  // 16-bit mono blocks of 512 samples, each at one level; a silence of three blocks.
  const std::int16_t levels[] = {9000, 50, 400, 60, 70, 5000, 30, 8000, 20, 10};
  std::vector<std::uint8_t> data;
  for (const std::int16_t level : levels) {
    const auto block = Bytes<std::int16_t>({level, static_cast<std::int16_t>(-level / 2)}, 2);
    for (int i = 0; i < 256; ++i) {
      data.insert(data.end(), block.begin(), block.end());
    }
  }
  MemoryByteSource source(data);
  const LevelMeter meter(SampleEncoding::SignedInt16, 2, -50.0);  // quiet up to 103
  const auto survey = SurveySilence(source, 0, data.size(), &meter, 3 * 1024);
  // The three-block windows have peaks of 9000, 400, 400, 5000, 5000, 8000, 8000 and 8000, and the
  // least of these is 400.
  EXPECT_EQ(survey.QuietestPeak, 400u) << "the blocks 50, 400, 60 or 400, 60, 70";
  // With a limit of 103, the quiet blocks are 50; 60 and 70; 30; and 20 and 10. The longest run is
  // two blocks, 2048 bytes.
  EXPECT_EQ(survey.LongestQuietStretch, 2048u) << "60, 70 or 20, 10";
  // 2048 bytes hold only two blocks, fewer than the three-block window, so no window fills.
  EXPECT_EQ(SurveySilence(source, 0, 2048, &meter, 3 * 1024).QuietestPeak, std::nullopt)
      << "shorter than one silence";
}

}  // namespace
}  // namespace varnolt::wavesplit
