// Reading WAV headers of every layout, and the silence test.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/wav_builder.h"
#include "wavesplit/silence.h"
#include "wavesplit/wave_header.h"

namespace varnolt::wavesplit {
namespace {

using testing::HeaderLayout;
using testing::WavBuilder;
using testing::WavFormat;

// Wraps the bytes in a MemoryByteSource and reads its header, so each case below can state its
// expectations about a plain byte vector.
WaveHeader HeaderOf(const std::vector<std::uint8_t>& bytes) {
  MemoryByteSource source(bytes);
  return ReadWaveHeader(source);
}

// For each builder layout, the walk has to find the format and data chunks. The expected track
// header size follows from the layout: 12 RIFF bytes, the format chunk and 8 bytes of data chunk
// header.
TEST(WaveHeader, ChunkLayoutsFindFormatAndData) {
  const WavFormat stereo{44100, 2, 16};
  const struct {
    HeaderLayout layout;
    std::size_t trackHeaderSize;
  } cases[] = {
      {HeaderLayout::Canonical44, 44},
      {HeaderLayout::Fixed46, 46},
      {HeaderLayout::WithListChunk, 44},  // the LIST chunk is not copied
      {HeaderLayout::Extensible, 68},
  };
  for (const auto& c : cases) {
    WavBuilder builder(stereo, c.layout);
    builder.Tone(1000);
    const auto bytes = builder.Bytes();
    const WaveHeader header = HeaderOf(bytes);
    // Tags any failure inside the loop with the layout's integer value.
    SCOPED_TRACE(static_cast<int>(c.layout));
    EXPECT_TRUE(header.IsRiffWave);
    EXPECT_EQ(header.AudioStart, builder.HeaderSize());
    EXPECT_EQ(header.DataSize, 1000u);
    // 44100 frames per second times 2 channels times 2 bytes gives 176400, and a frame of 2
    // channels times 2 bytes gives the block align of 4.
    EXPECT_EQ(header.ByteRate, 176400u);
    EXPECT_EQ(header.BlockAlign, 4);
    ASSERT_EQ(header.TrackHeader.size(), c.trackHeaderSize);
    // The bytes from offset 12 up to the data chunk header, that is the size less 12 RIFF bytes
    // and 8 data header bytes, must match the input at the same offset. So the format chunk must
    // sit right after the RIFF header in every layout here.
    EXPECT_EQ(
        std::memcmp(header.TrackHeader.data() + 12, bytes.data() + 12, c.trackHeaderSize - 20), 0)
        << "the format chunk is copied as it stands";
    // The last 8 bytes of the track header must be a data chunk header.
    EXPECT_EQ(std::memcmp(header.TrackHeader.data() + c.trackHeaderSize - 8, "data", 4), 0);
  }
}

// Builds a RIFF/WAVE file from tagged chunks, with the RIFF size left at zero. Each tag must have
// exactly four characters, because four are copied.
std::vector<std::uint8_t> Chunks(
    std::initializer_list<std::pair<const char*, std::vector<std::uint8_t>>> chunks) {
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& [tag, payload] : chunks) {
    out.insert(out.end(), tag, tag + 4);
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
      // The chunk size is stored little-endian, lowest byte first.
      out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    // A chunk with an odd payload gets one pad byte that its size field does not count, so the
    // next chunk starts on an even offset.
    if (payload.size() % 2 != 0) {
      out.push_back(0);
    }
  }
  return out;
}

// Each file here is well-formed RIFF/WAVE but cannot be walked to a usable format and data pair.
// The reader then falls back to the fixed 46-byte layout and copies the first 46 input bytes as
// the track header.
TEST(WaveHeader, WalkFailuresFallBackToFixedLayout) {
  std::vector<std::uint8_t> format16(16, 0);
  format16[8] = 0x10;  // byte rate 16
  const std::vector<std::uint8_t> format14(14, 1);
  const std::vector<std::uint8_t> audio(100, 7);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"data before fmt", Chunks({{"data", audio}, {"fmt ", format16}})},
      {"fmt payload under 16 bytes", Chunks({{"fmt ", format14}, {"data", audio}})},
      {"no data chunk", Chunks({{"fmt ", format16}, {"LIST", audio}})},
  };
  for (const auto& c : cases) {
    const WaveHeader header = HeaderOf(c.bytes);
    EXPECT_TRUE(header.IsRiffWave) << c.name;
    EXPECT_EQ(header.AudioStart, 46u) << c.name;
    ASSERT_EQ(header.TrackHeader.size(), 46u) << c.name;
    // Compares the whole track header with the input's first 46 bytes.
    EXPECT_TRUE(std::equal(header.TrackHeader.begin(), header.TrackHeader.end(), c.bytes.begin()))
        << c.name;
  }
}

// The 17-byte format payload is followed by its pad byte: 12 + 8 + 17 + 1 + 8 = 46. The byte rate
// of 64 shows that this 46 comes from the walk, not from the fixed fallback, which would read the
// fields at fixed offsets.
TEST(WaveHeader, OddFormatChunkKeepsItsPadByte) {
  std::vector<std::uint8_t> format17(17, 0);
  format17[8] = 0x40;  // byte rate 64
  format17[12] = 2;    // block align 2
  const auto bytes = Chunks({{"fmt ", format17}, {"data", std::vector<std::uint8_t>(10, 9)}});
  const WaveHeader header = HeaderOf(bytes);
  EXPECT_EQ(header.TrackHeader.size(), 12u + 8 + 18 + 8);
  EXPECT_EQ(header.AudioStart, 12u + 8 + 18 + 8);
  EXPECT_EQ(header.ByteRate, 64u);
  EXPECT_EQ(header.BlockAlign, 2);
}

TEST(WaveHeader, ShortAndForeignFiles) {
  // Exactly the 12-byte RIFF header and nothing else, so the fallback reads past the end of the
  // input.
  const std::vector<std::uint8_t> riffOnly = {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'};
  const WaveHeader shortHeader = HeaderOf(riffOnly);
  EXPECT_TRUE(shortHeader.IsRiffWave);
  EXPECT_EQ(shortHeader.DataSize, 0u) << "missing bytes read as zero";
  EXPECT_EQ(shortHeader.TrackHeader.size(), 46u);

  // One byte short of the WAVE tag, so the file is not taken for RIFF/WAVE.
  const std::vector<std::uint8_t> elevenBytes = {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V'};
  EXPECT_FALSE(HeaderOf(elevenBytes).IsRiffWave);
  auto notWave = riffOnly;
  // Offset 8 holds the W of WAVE.
  notWave[8] = 'A';
  EXPECT_FALSE(HeaderOf(notWave).IsRiffWave);
}

TEST(WaveHeader, HostileSizesStayBounded) {
  std::vector<std::uint8_t> format16(16, 0);
  format16[8] = 1;
  // A format chunk that claims more than the file holds, and a data size of 4 GiB - 1.
  auto hugeFormat = Chunks({{"fmt ", format16}, {"data", {}}});
  // Offsets 16 to 19 are the format chunk's size field, which now claims 4 GiB - 1 bytes. The walk
  // cannot follow it and falls back to the fixed layout.
  hugeFormat[16] = hugeFormat[17] = hugeFormat[18] = hugeFormat[19] = 0xFF;
  EXPECT_EQ(HeaderOf(hugeFormat).TrackHeader.size(), 46u);

  auto hugeData = Chunks({{"fmt ", format16}, {"data", {1, 2, 3, 4}}});
  // Offsets 40 to 43 are the data chunk's size field: 12 + 8 + 16 = 36 is its tag. The size is
  // reported as read, even though only 4 audio bytes follow.
  std::fill(hugeData.begin() + 40, hugeData.begin() + 44, 0xFF);
  const WaveHeader header = HeaderOf(hugeData);
  EXPECT_EQ(header.DataSize, 0xFFFFFFFFu);
  EXPECT_EQ(header.AudioStart, 44u);

  // Thousands of empty chunks before "data": the walk gives up rather than crawl.
  std::vector<std::pair<const char*, std::vector<std::uint8_t>>> many;
  // 5000 empty junk chunks of 8 bytes each, 40000 bytes in all, come between the format chunk and
  // the data chunk.
  auto crowded = Chunks({{"fmt ", format16}});
  for (int i = 0; i < 5000; ++i) {
    crowded.insert(crowded.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
  }
  crowded.insert(crowded.end(), {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4});
  // An AudioStart of 46 rather than 40044 shows the walk stopped and used the fixed layout.
  EXPECT_EQ(HeaderOf(crowded).AudioStart, 46u);
}

// Only the first two bytes of each size are compared, which hold the whole value here.
TEST(FinishedTrackHeader, SizesOfTheFinishedFile) {
  WavBuilder builder(WavFormat{8000, 1, 16});
  builder.Tone(10);
  const auto bytes = builder.Bytes();
  const WaveHeader header = HeaderOf(bytes);
  // A finished file of 1072 bytes gives a RIFF size of 1072 - 8 = 1064 and a data size of 1072 -
  // 44 = 1028. The tone's own sizes in the input play no part.
  const auto finished = FinishedTrackHeader(header, 44 + 1028);
  EXPECT_EQ(finished[4] | finished[5] << 8, 1064);  // file length - 8
  EXPECT_EQ(finished[40] | finished[41] << 8, 1028);
}

// Copies the bytes in host order, so the value matches a little-endian field on a little-endian
// host.
std::uint64_t Read64(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 8);
  return value;
}

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// An RF64 input is read like a WAV file, its sizes taken from its "ds64" chunk; its track
// header is a RIFF one with a "JUNK" chunk where a track past 4 GiB puts its "ds64".
TEST(WaveHeader, Rf64InputsAreReadThroughTheirDs64Chunk) {
  WavBuilder builder(WavFormat{44100, 2, 16}, HeaderLayout::Rf64);
  builder.Tone(1000);
  const auto bytes = builder.Bytes();
  const WaveHeader header = HeaderOf(bytes);
  EXPECT_TRUE(header.IsRiffWave);
  // 12 bytes of RF64 header, plus 36 of ds64 chunk (8 + 28), plus 24 of format chunk (8 + 16),
  // plus 8 of data header gives 80.
  EXPECT_EQ(header.AudioStart, 80u);
  EXPECT_EQ(header.DataSize, 1000u);
  EXPECT_EQ(header.ByteRate, 176400u);
  EXPECT_EQ(header.BlockAlign, 4);
  EXPECT_TRUE(header.ReservesDs64);
  ASSERT_EQ(header.TrackHeader.size(), 80u);
  EXPECT_EQ(std::memcmp(header.TrackHeader.data(), "RIFF", 4), 0);
  EXPECT_EQ(std::memcmp(header.TrackHeader.data() + 12, "JUNK", 4), 0);
  // The JUNK chunk has the same 28-byte payload as ds64, so the format chunk stays at offset 48 in
  // both headers.
  EXPECT_EQ(Read32(header.TrackHeader, 16), 28u);
  EXPECT_EQ(std::memcmp(header.TrackHeader.data() + 48, bytes.data() + 48, 24), 0)
      << "the format chunk is copied as it stands";
  // 48 for the format chunk plus its 8-byte chunk header.
  EXPECT_EQ(header.FormatPayloadStart, 56u);

  auto withoutDs64 = bytes;
  std::memcpy(withoutDs64.data() + 12, "JUNK", 4);
  EXPECT_FALSE(HeaderOf(withoutDs64).IsRiffWave) << "an RF64 file must begin with ds64";

  auto huge = bytes;
  // Offsets 28 to 35 are the 64-bit data size inside the ds64 payload, which begins at 20. All
  // ones is read as 2^62 instead.
  std::fill(huge.begin() + 28, huge.begin() + 36, 0xFF);  // the ds64 data size
  EXPECT_EQ(HeaderOf(huge).DataSize, std::uint64_t{1} << 62) << "no offset can overflow";

  // A RIFF input gets the same room once it is near the RIFF limit.
  WavBuilder riff(WavFormat{44100, 2, 16});
  riff.Tone(1000);
  const auto riffBytes = riff.Bytes();
  MemoryByteSource source(riffBytes);
  EXPECT_FALSE(ReadWaveHeader(source).ReservesDs64);
  // The same RIFF input reserves the ds64 room only when 2000 is passed as the second argument.
  EXPECT_TRUE(ReadWaveHeader(source, 2000).ReservesDs64);
}

TEST(FinishedTrackHeader, ATrackPastTheRiffLimitGetsAnRf64Header) {
  WavBuilder builder(WavFormat{8000, 1, 16}, HeaderLayout::Rf64);
  builder.Tone(10);
  const auto bytes = builder.Bytes();
  MemoryByteSource source(bytes);
  // Read with 2000 as the second argument, so the header reserves the ds64 room.
  const WaveHeader header = ReadWaveHeader(source, 2000);

  // 1080 bytes fit in RIFF: the size field is 1080 - 8 = 1072, the JUNK placeholder stays and the
  // data size at 76 is 1000.
  const auto small = FinishedTrackHeader(header, 80 + 1000);
  EXPECT_EQ(std::memcmp(small.data(), "RIFF", 4), 0);
  EXPECT_EQ(Read32(small, 4), 1072u);
  EXPECT_EQ(std::memcmp(small.data() + 12, "JUNK", 4), 0);
  EXPECT_EQ(Read32(small, 76), 1000u);

  // 3000 data bytes with a file length of 3081 turn the JUNK chunk into ds64. The 32-bit RIFF and
  // data sizes become 0xFFFFFFFF, and the 64-bit fields hold 3073, 3000 and 3000 / 2 = 1500 frames
  // of the 2-byte mono block.
  const auto large = FinishedTrackHeader(header, 80 + 3001, 3000);
  EXPECT_EQ(std::memcmp(large.data(), "RF64", 4), 0);
  EXPECT_EQ(Read32(large, 4), 0xFFFFFFFFu);
  EXPECT_EQ(std::memcmp(large.data() + 8, "WAVEds64", 8), 0);
  EXPECT_EQ(Read32(large, 16), 28u);
  EXPECT_EQ(Read64(large, 20), 80u + 3001 - 8);
  EXPECT_EQ(Read64(large, 28), 3000u);
  EXPECT_EQ(Read64(large, 36), 1500u) << "sample frames";
  EXPECT_EQ(Read32(large, 44), 0u) << "no table";
  EXPECT_EQ(std::memcmp(large.data() + 72, "data", 4), 0);
  EXPECT_EQ(Read32(large, 76), 0xFFFFFFFFu);

  // Without room for the ds64 chunk a header past the limit cannot be written at all.
  auto unwalkable = Chunks({{"fmt ", std::vector<std::uint8_t>(16, 1)}, {"data", {}}});
  // Offsets 16 to 19 are the format chunk's size, so the walk fails and the header falls back to
  // the fixed layout.
  std::fill(unwalkable.begin() + 16, unwalkable.begin() + 20, 0xFF);  // fmt past the end
  MemoryByteSource fixedSource(unwalkable);
  const WaveHeader noRoom = ReadWaveHeader(fixedSource, 2000);
  EXPECT_EQ(noRoom.TrackHeader.size(), 46u) << "the fixed layout";
  EXPECT_FALSE(noRoom.ReservesDs64);
  // Without the reserved room, 1000 data bytes still fit but 3000 do not. The RF64-read header
  // fits 3000.
  EXPECT_TRUE(FitsTrackHeader(noRoom, 46 + 1000, 1000));
  EXPECT_FALSE(FitsTrackHeader(noRoom, 46 + 3000, 3000));
  EXPECT_TRUE(FitsTrackHeader(header, 80 + 3000, 3000));
}

TEST(IsAllZero, FindsAnyNonZeroByteAtEveryPosition) {
  // Sizes on either side of 8, 64 and 1024, plus zero. A single 0x80 byte is placed at each
  // position in turn, so the first, middle and last bytes are all checked.
  for (std::size_t size : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 1000u, 1024u}) {
    std::vector<std::uint8_t> bytes(size, 0);
    EXPECT_TRUE(IsAllZero(bytes)) << size;
    for (std::size_t position = 0; position < size; ++position) {
      bytes[position] = 0x80;
      EXPECT_FALSE(IsAllZero(bytes)) << size << " at " << position;
      bytes[position] = 0;
    }
  }
}

TEST(SilencePattern, WholeBlockOfZerosAtOrdinaryByteRates) {
  for (std::int64_t seconds : {1, 60}) {
    // At 176400 bytes a second even one second is far more than a block, so the pattern is a full
    // 1024-byte block for both durations.
    const SilencePattern pattern(176400, seconds);
    EXPECT_EQ(pattern.Length(), 1024u);
    std::vector<std::uint8_t> block(1024, 0);
    EXPECT_TRUE(pattern.FoundIn(block));
    block[1023] = 1;
    EXPECT_FALSE(pattern.FoundIn(block)) << "1023 zeros are no silence";
    std::vector<std::uint8_t> shortBlock(1000, 0);
    EXPECT_FALSE(pattern.FoundIn(shortBlock)) << "a short block cannot hold a whole pattern";
  }
}

TEST(SilencePattern, LowByteRatesFindShorterRunsInsideABlock) {
  // 100 bytes a second for 3 seconds asks for 300 zero bytes in a row.
  const SilencePattern pattern(100, 3);  // 300 zero bytes
  std::vector<std::uint8_t> block(1024, 5);
  // Offsets 500 to 798 are 299 zeros, one short. Setting offset 799 as well makes 300.
  std::fill(block.begin() + 500, block.begin() + 799, 0);
  EXPECT_FALSE(pattern.FoundIn(block));
  block[799] = 0;
  EXPECT_TRUE(pattern.FoundIn(block));
}

TEST(SilencePattern, ZeroByteRateMakesEveryNonEmptyBlockSilence) {
  // With no byte rate the pattern holds no bytes. It is then found in any non-empty block but not
  // in an empty one.
  const SilencePattern pattern(0, 3);
  EXPECT_TRUE(pattern.FoundIn(std::vector<std::uint8_t>(4, 9)));
  EXPECT_FALSE(pattern.FoundIn({}));
}

}  // namespace
}  // namespace varnolt::wavesplit
