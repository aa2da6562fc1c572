// The level table and the choice of level, on recordings laid out sample by sample: square
// waves of a known peak, so that the floor and the levels are known exactly.

#include "wavesplit/level_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/wav_builder.h"

namespace varnolt::wavesplit {
namespace {

using testing::WavBuilder;
using testing::WavFormat;

constexpr std::uint32_t kRate = 8000;
constexpr std::int16_t kSong = 6554;  // about -14 dBFS
constexpr std::int16_t kFloor = 33;   // about -60 dBFS

double Db(double peak) {
  return 20.0 * std::log10(peak / 32768.0);
}

// 16-bit mono: a square wave of the given peak for the given seconds.
std::vector<std::uint8_t> Square(std::int16_t peak, double seconds) {
  std::vector<std::uint8_t> bytes;
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::uint16_t>(i % 2 == 0 ? peak : -peak);
    bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
  }
  return bytes;
}

struct Piece {
  std::int16_t Peak;
  double Seconds;
};

LevelTable Measure(const std::vector<Piece>& pieces, std::int64_t silenceSeconds = 2) {
  WavBuilder builder(WavFormat{kRate, 1, 16});
  for (const Piece& piece : pieces) {
    builder.Append(Square(piece.Peak, piece.Seconds));
  }
  const std::vector<std::uint8_t> bytes = builder.Bytes();
  MemoryByteSource source(bytes);
  LevelMeasurement measured = MeasureLevels(source, silenceSeconds);
  EXPECT_TRUE(measured.Table) << measured.Refusal;
  return measured.Table.value_or(LevelTable{});
}

TEST(LevelTableTest, FloorAndLevelOfANoisySide) {
  // Three songs between gaps at the floor; the middle song holds a passage 17 dB above the
  // floor, longer than the silence, and a short stretch at the floor.
  const auto soft = static_cast<std::int16_t>(kFloor * std::pow(10.0, 17.0 / 20.0));
  const LevelTable table = Measure({{kSong, 5},
                                    {kFloor, 3},
                                    {kSong, 3},
                                    {soft, 3},
                                    {kFloor, 1},
                                    {kSong, 3},
                                    {kFloor, 3},
                                    {kSong, 5}});
  ASSERT_TRUE(table.FloorPeak);
  EXPECT_EQ(*table.FloorPeak, static_cast<std::uint32_t>(kFloor));
  EXPECT_EQ(table.Peak, static_cast<std::uint32_t>(kSong));
  const LevelChoice choice = ChooseLevel(table);
  ASSERT_TRUE(choice.Found);
  EXPECT_NEAR(choice.FloorDb, Db(kFloor), 1e-9);
  EXPECT_EQ(choice.LevelDb, std::ceil(Db(kFloor) + kLevelMarginDb));
  EXPECT_LT(choice.LevelDb, Db(soft));

  const auto tracks = TracksAtLevel(table, choice.LevelDb, 2);
  ASSERT_EQ(tracks.size(), 3u);
  const double starts[] = {0, 8, 21};
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_NEAR(tracks[i].StartSeconds, starts[i], 2 * table.ColumnSeconds()) << i;
  }
  EXPECT_NEAR(tracks[1].LengthSeconds, 10, 2 * table.ColumnSeconds());
  // A level above the soft passage cuts the middle song at it; one below the floor finds
  // nothing; a minimum above the songs keeps none.
  EXPECT_EQ(TracksAtLevel(table, Db(soft) + 1, 2).size(), 4u);
  EXPECT_TRUE(TracksAtLevel(table, Db(kFloor) - 1, 2).empty());
  EXPECT_TRUE(TracksAtLevel(table, choice.LevelDb, 11).empty());
}

TEST(LevelTableTest, DigitalZeroCountsOnlyBetweenSounds) {
  // Zero padding before and after a transfer leaves the floor at its gaps.
  const LevelTable padded = Measure({{0, 4}, {kSong, 5}, {kFloor, 3}, {kSong, 5}, {0, 4}});
  ASSERT_TRUE(padded.FloorPeak);
  EXPECT_EQ(*padded.FloorPeak, static_cast<std::uint32_t>(kFloor));

  // Digital silence between the songs: the floor is digital zero, silence the lowest level.
  const LevelTable album = Measure({{kSong, 5}, {0, 3}, {kSong, 5}, {0, 3}, {kSong, 5}});
  const LevelChoice choice = ChooseLevel(album);
  ASSERT_TRUE(choice.Found);
  EXPECT_TRUE(std::isinf(choice.FloorDb));
  EXPECT_EQ(choice.LevelDb, -200.0);
  EXPECT_EQ(TracksAtLevel(album, choice.LevelDb, 2).size(), 3u);
}

TEST(LevelTableTest, NoLevelWithoutAQuietStretch) {
  // The quietest stretch is part of the music: less than 20 dB below its loudest sample.
  const LevelChoice loud = ChooseLevel(Measure({{kSong, 4}, {kSong / 8, 3}, {kSong, 4}}));
  EXPECT_TRUE(loud.HasStretch);
  EXPECT_FALSE(loud.Found);
  EXPECT_NEAR(loud.FloorDb, Db(kSong / 8), 1e-9);

  const LevelChoice shortOne = ChooseLevel(Measure({{kSong, 1}}, 2));
  EXPECT_FALSE(shortOne.HasStretch);
  EXPECT_FALSE(shortOne.Found);
}

TEST(LevelTableTest, TableHasAFixedNumberOfColumns) {
  const LevelTable longOne = Measure({{kSong, 600}, {kFloor, 3}, {kSong, 300}});
  EXPECT_EQ(longOne.Columns.size(), kLevelColumns);
  EXPECT_NEAR(longOne.Seconds(), 903, 1e-9);
  const auto tracks = TracksAtLevel(longOne, ChooseLevel(longOne).LevelDb, 30);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_NEAR(tracks[1].StartSeconds, 603, 2 * longOne.ColumnSeconds());

  // Fewer blocks than columns: one column a block.
  const LevelTable shortOne = Measure({{kSong, 0.5}});
  EXPECT_EQ(shortOne.Columns.size(), (8000u + 1019u) / 1020u);
}

// Reads that fail from a given offset on, as a disk error would.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::span<const std::uint8_t> bytes, std::uint64_t failFrom)
      : memory_(bytes), failFrom_(failFrom) {}
  std::uint64_t Size() const override { return memory_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    if (offset + into.size() > failFrom_) {
      return 0;
    }
    return memory_.ReadAt(offset, into);
  }

 private:
  MemoryByteSource memory_;
  std::uint64_t failFrom_;
};

TEST(LevelTableTest, InputsWithoutALevelAreRefused) {
  auto bytes = WavBuilder(WavFormat{kRate, 1, 16}).ToneSeconds(3).Bytes();
  bytes[20] = 2;  // ADPCM
  MemoryByteSource adpcm(bytes);
  const LevelMeasurement refused = MeasureLevels(adpcm, 2);
  EXPECT_FALSE(refused.Table);
  EXPECT_NE(refused.Refusal, "");

  // A read that fails half-way gives no table: the unread part would look silent.
  const auto side = WavBuilder(WavFormat{kRate, 1, 16})
                        .Append(Square(kSong, 60))
                        .Append(Square(kFloor, 5))
                        .Append(Square(kSong, 60))
                        .Bytes();
  FailingSource failing(side, side.size() / 2);
  const LevelMeasurement unread = MeasureLevels(failing, 2);
  EXPECT_FALSE(unread.Table);
  EXPECT_EQ(unread.Refusal, "the input cannot be read");
}

}  // namespace
}  // namespace varnolt::wavesplit
