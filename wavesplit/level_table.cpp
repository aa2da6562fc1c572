/*
 * Measures a wave input's levels in one pass and works out a suggested level and track estimates
 * from the result. MeasureLevels reads the data in large reads and takes each scan block's peak
 * with a full-scale meter. Each peak feeds the overall peak, the column the block starts in, and a
 * FloorFinder window of one silence length. ChooseLevel turns the floor and the peak into a level.
 * TracksAtLevel replays the columns against any level without reading the file again.
 */
#include "wavesplit/level_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/file.h"
#include "wavesplit/input_reading.h"
#include "wavesplit/level_meter.h"
#include "wavesplit/silence_survey.h"

namespace varnolt::wavesplit {
namespace {

// Blocks read at once: large reads keep the pass at disk speed.
constexpr std::size_t kBlocksPerRead = 256;

// The quietest window of `width` consecutive block peaks. Windows of digital zero count
// only when a sound comes before and after them.
class FloorFinder {
 public:
  explicit FloorFinder(std::uint64_t width) : window_(width) {}

  // A zero window seen after sound becomes an interior zero only when a nonzero block follows it.
  // With a width of 3, the peaks 5,0,0,0,7 give a floor of 0. The peaks 0,0,0,5 ignore their
  // leading zero window.
  void Add(std::uint32_t peak) {
    if (peak != 0) {
      interiorZero_ = interiorZero_ || zeroAfterSound_;
      soundSeen_ = true;
    }
    const std::optional<std::uint32_t> loudest = window_.Add(peak);
    if (!loudest) {
      return;
    }
    const std::uint32_t windowPeak = *loudest;
    hasWindow_ = true;
    if (windowPeak == 0) {
      // A zero window counts only once sound has come before it.
      zeroAfterSound_ = zeroAfterSound_ || soundSeen_;
    } else {
      quietest_ = std::min(quietest_, windowPeak);
    }
  }

  std::optional<std::uint32_t> Floor() const {
    // No window was ever complete: there were fewer blocks than the width.
    if (!hasWindow_) {
      return std::nullopt;
    }
    if (interiorZero_) {
      return 0;
    }
    // Only zero windows at the edges: the quietest window with a sound in it, or zero when
    // the whole recording is digital silence.
    return quietest_ == kNone ? 0 : quietest_;
  }

 private:
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  WindowPeak window_;
  std::uint32_t quietest_ = kNone;
  bool hasWindow_ = false;
  bool soundSeen_ = false;
  bool zeroAfterSound_ = false;
  bool interiorZero_ = false;
};

}  // namespace

double LevelTable::Seconds() const {
  // A byte rate of 0 gives 0 seconds instead of a division by zero.
  return ByteRate == 0 ? 0.0 : static_cast<double>(DataBytes) / ByteRate;
}

double LevelTable::ColumnSeconds() const {
  return Columns.empty() ? 0.0 : Seconds() / static_cast<double>(Columns.size());
}

double LevelTable::Decibels(std::uint32_t magnitude) const {
  // The threshold has no part in the conversion, so 0 dB serves.
  return LevelMeter(Encoding, BlockAlign, 0.0).Decibels(magnitude);
}

std::uint32_t LevelTable::QuietLimit(double levelDb) const {
  // The limit is built as a run's meter builds it, so the estimates match what a run would find.
  return LevelMeter(Encoding, BlockAlign, levelDb).QuietLimit();
}

LevelMeasurement MeasureLevels(const std::string& inputPath, std::int64_t silenceSeconds,
                               const std::atomic<bool>* stop) {
  platform::File file;
  std::uint64_t size = 0;
  if (file.OpenForReading(inputPath).Failed() || file.Length(size).Failed()) {
    return {std::nullopt, "the input cannot be read"};
  }
  file.AdviseSequentialReading();
  // A failing read ends the data and is kept, so that the measurement can say the input
  // could not be read.
  FileByteSource input(file, size);
  LevelMeasurement measured = MeasureLevels(input, silenceSeconds, stop);
  // A failed read replaces whatever the measurement returned, table or refusal.
  if (input.ReadError() != 0) {
    return {std::nullopt, "the input cannot be read"};
  }
  return measured;
}

LevelMeasurement MeasureLevels(ByteSource& input, std::int64_t silenceSeconds,
                               const std::atomic<bool>* stop, std::size_t columns) {
  const WaveHeader header = ReadWaveHeader(input);
  // A byte rate of 0 is refused, since the silence length in bytes and all times are derived from
  // it.
  if (!header.IsRiffWave || header.ByteRate == 0) {
    return {std::nullopt, "the input is not a wave file"};
  }
  const SampleFormat format = ReadSampleFormat(header);
  const EncodingCheck check = MeasurableEncoding(format);
  if (!check.Encoding) {
    return {std::nullopt, check.Refusal};
  }
  const LevelMeter meter(*check.Encoding, format.BlockAlign, 0.0);
  const std::size_t blockSize = ThresholdBlockSize(meter.FrameSize());
  const std::uint64_t start = header.AudioStart;
  // The end is clipped to the source and never falls below start. This way DataBytes cannot wrap
  // when the header's audio start lies past the end.
  const std::uint64_t end = std::max(start, std::min(start + header.DataSize, input.Size()));

  LevelTable table;
  table.Encoding = *check.Encoding;
  table.BlockAlign = format.BlockAlign;
  table.ByteRate = header.ByteRate;
  table.DataBytes = end - start;
  table.SilenceSeconds = silenceSeconds;
  // The block count is rounded up. For example, 10,000 bytes in 4,096-byte blocks is 3 blocks.
  // Short data gets one column per block, and empty data gets none, so the division below never
  // sees a DataBytes of 0.
  const std::uint64_t blocks = (table.DataBytes + blockSize - 1) / blockSize;
  table.Columns.assign(static_cast<std::size_t>(std::min<std::uint64_t>(columns, blocks)), 0);

  // The window is at least one second, so with a nonzero byte rate it spans at least one block.
  // For example, 352,800 bytes in 4,096-byte blocks gives 87 blocks.
  const std::uint64_t silenceBytes =
      static_cast<std::uint64_t>(std::max<std::int64_t>(silenceSeconds, 1)) * header.ByteRate;
  const std::uint64_t windowBlocks = (silenceBytes + blockSize - 1) / blockSize;
  FloorFinder floor(windowBlocks);
  // The buffer holds whole blocks, so each full read keeps the blocks aligned to start. Only the
  // last block of the data can be short.
  std::vector<std::uint8_t> buffer(blockSize * kBlocksPerRead);
  for (std::uint64_t offset = start; offset < end;) {
    // The stop flag is checked once per read.
    if (stop != nullptr && stop->load()) {
      return {std::nullopt, "the measurement was stopped"};
    }
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
    const std::size_t got = input.ReadAt(offset, std::span(buffer).first(wanted));
    for (std::size_t at = 0; at < got; at += blockSize) {
      const auto block =
          std::span<const std::uint8_t>(buffer).subspan(at, std::min(blockSize, got - at));
      const std::uint32_t peak = meter.Peak(block);
      floor.Add(peak);
      table.Peak = std::max(table.Peak, peak);
      // A block goes to the column it starts in. For example, with 1,000,000 bytes and 2,048
      // columns, offset 500,000 maps to column 1,024. Since into stays below DataBytes, the index
      // stays below the column count.
      const std::uint64_t into = offset + at - start;
      auto& column =
          table.Columns[static_cast<std::size_t>(into * table.Columns.size() / table.DataBytes)];
      column = std::max(column, peak);
    }
    // The data ends within the source's size, so a short read is a failed one: columns
    // left unread would pass for silence.
    if (got < wanted) {
      return {std::nullopt, "the input cannot be read"};
    }
    offset += got;
  }
  table.FloorPeak = floor.Floor();
  return {std::move(table), {}};
}

std::string DecimalText(double value, int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

std::string LevelText(double decibels, const char* unit) {
  return std::isinf(decibels) ? "digital zero" : DecimalText(decibels, 1) + " " + unit;
}

LevelChoice ChooseLevel(const LevelTable& table) {
  LevelChoice choice;
  if (!table.FloorPeak) {
    return choice;
  }
  choice.HasStretch = true;
  choice.FloorDb = table.Decibels(*table.FloorPeak);
  const double peakDb = table.Decibels(table.Peak);
  // A floor of digital zero. At -200 dB the integer encodings' quiet limit is 0; for 16-bit,
  // 10^-10 × 32768 floors to 0. A recording with no sound at all gets no level.
  if (std::isinf(choice.FloorDb)) {
    // Digital silence between sounds: silence is digital zero, the lowest level there is.
    choice.Found = table.Peak != 0;
    choice.LevelDb = -200.0;
    return choice;
  }
  // For example, a floor of -60 dB under a peak of -3 dB gives a level of ceil(-54) = -54. A floor
  // of -50.3 dB gives -44. The min keeps the level at or below full scale.
  if (peakDb - choice.FloorDb < kFloorBelowPeakDb) {
    return choice;
  }
  choice.Found = true;
  choice.LevelDb = std::min(0.0, std::ceil(choice.FloorDb + kLevelMarginDb));
  return choice;
}

std::vector<EstimatedTrack> TracksAtLevel(const LevelTable& table, double levelDb,
                                          std::int64_t minTrackSeconds) {
  std::vector<EstimatedTrack> tracks;
  const std::size_t count = table.Columns.size();
  if (count == 0) {
    return tracks;
  }
  const double width = table.ColumnSeconds();
  const std::uint32_t limit = table.QuietLimit(levelDb);
  const auto silence = static_cast<double>(table.SilenceSeconds);
  const auto minimum = static_cast<double>(minTrackSeconds);
  bool keptOne = false;
  double trackStart = 0;
  std::size_t column = 0;
  // The first track starts at 0. A silence ends a track at the start of its quiet run, and the
  // next track starts just past that run. A track shorter than the minimum is dropped, but
  // trackStart still moves past its silence.
  while (column < count) {
    if (table.Columns[column] > limit) {
      ++column;
      continue;
    }
    const std::size_t quietStart = column;
    while (column < count && table.Columns[column] <= limit) {
      ++column;
    }
    // The louder neighbours are partly quiet too: half a column each, on average.
    const double neighbours = (quietStart > 0 ? 0.5 : 0.0) + (column < count ? 0.5 : 0.0);
    // For example, with 0.5 s columns, 3 quiet columns between loud ones give (3 + 1) × 0.5 = 2 s.
    // That meets a 2 s silence length.
    const double quietSeconds = (static_cast<double>(column - quietStart) + neighbours) * width;
    if (quietSeconds < silence) {
      continue;
    }
    const double trackEnd = static_cast<double>(quietStart) * width;
    if (trackEnd - trackStart >= minimum) {
      tracks.push_back({trackStart, trackEnd - trackStart});
      keptOne = true;
    }
    trackStart = static_cast<double>(column) * width;
  }
  // The stretch after the last silence is a track when an earlier one was kept.
  const double end = table.Seconds();
  // When no track has been kept, the result stays empty.
  if (keptOne && end - trackStart >= minimum) {
    tracks.push_back({trackStart, end - trackStart});
  }
  return tracks;
}

}  // namespace varnolt::wavesplit
