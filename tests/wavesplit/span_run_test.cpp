// Whole runs with span reports, a level threshold and tags: what a run reports of each
// track must be exactly what a split writes, with or without a threshold.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/support/recording_reporter.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wav_builder.h"
#include "wavesplit/split_job.h"

namespace varnolt::wavesplit {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RecordingReporter;
using testing::TemporaryFolder;
using testing::WavBuilder;
using testing::WavFormat;

// Keeps the last input description and every closed span in the order they close, so an analysis
// and a split can be compared span by span.
class SpanLog final : public SpanSink {
 public:
  void InputRead(const InputDescription& description) override { input = description; }
  void SpanClosed(const TrackSpanRecord& span) override { spans.push_back(span); }

  InputDescription input;
  std::vector<TrackSpanRecord> spans;
};

// 16-bit mono samples of one value each.
std::vector<std::uint8_t> Samples(std::int16_t value, std::size_t count) {
  // Two bytes per sample, and memcpy copies the value in host byte order, which matches the
  // little-endian WAV layout only on a little-endian host.
  std::vector<std::uint8_t> bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(bytes.data() + 2 * i, &value, 2);
  }
  return bytes;
}

// Reads a 32-bit field in host byte order; the tests use it for the RIFF size at offset 4 and the
// data size at offset 40 of a 44-byte track header.
std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

class SpanRunTest : public ::testing::Test {
 protected:
  // Both kinds of run split at silences of at least 1 second and drop tracks under 1 second. The
  // job holds only a pointer to the log, so the log must outlive the run.
  SplitJob Job(bool analyze, SpanLog& log) {
    SplitJob job;
    job.InputPath = input;
    job.OutputFolder = output;
    job.Kind = analyze ? RunKind::Analyze : RunKind::Split;
    job.SilenceSeconds = 1;
    job.MinTrackSeconds = 1;
    job.Spans = &log;
    return job;
  }

  // Runs an analysis and a split with the same settings and checks that every kept span
  // is a track file holding exactly those bytes of the input's audio data.
  std::vector<TrackSpanRecord> AnalyzeAndSplit(std::optional<double> thresholdDb) {
    SpanLog analysis;
    SpanLog split;
    SplitJob analyze = Job(true, analysis);
    analyze.ThresholdDb = thresholdDb;
    SplitJob write = Job(false, split);
    write.ThresholdDb = thresholdDb;
    EXPECT_EQ(RunSplitJob(analyze, reporter, control), RunOutcome::Completed)
        << reporter.LastMessage();
    EXPECT_EQ(RunSplitJob(write, reporter, control), RunOutcome::Completed)
        << reporter.LastMessage();
    // A count mismatch is reported once here, and the loop below stops at the shorter list so it
    // never indexes past either vector.
    EXPECT_EQ(analysis.spans.size(), split.spans.size());
    const auto bytes = ReadFileBytes(input);
    for (std::size_t i = 0; i < std::min(analysis.spans.size(), split.spans.size()); ++i) {
      const TrackSpanRecord& listed = analysis.spans[i];
      const TrackSpanRecord& written = split.spans[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(listed.StartByte, written.StartByte);
      EXPECT_EQ(listed.EndByte, written.EndByte);
      EXPECT_EQ(listed.Kept, written.Kept);
      if (!written.Kept) {
        continue;
      }
      const auto track = ReadFileBytes(written.Name);
      // StartByte and EndByte count from the start of the audio data, which follows a 44-byte
      // header both in the input and in each track file.
      const std::size_t length = written.EndByte - written.StartByte;
      EXPECT_EQ(track.size(), 44 + length);
      // The size check runs first and short-circuits, so std::equal only runs when the track holds
      // exactly the span's length and stays within the span's bytes of the input.
      EXPECT_TRUE(track.size() == 44 + length &&
                  std::equal(track.begin() + 44, track.end(),
                             bytes.begin() + 44 + static_cast<long>(written.StartByte)));
    }
    return analysis.spans;
  }

  RecordingReporter reporter;
  RunControl control;
  TemporaryFolder folder;
  std::string input = folder / "take.wav";
  std::string output = folder / "tracks";
};

TEST_F(SpanRunTest, DigitalSpansAreWhatTheSplitWrites) {
  // At 8000 Hz mono 16-bit, one second is 16000 bytes. The tone ends at 32000, the silence at
  // 48000, the short tone at 56000 and the next silence at 72000, where the sample 256 begins.
  WavBuilder(WavFormat{8000, 1, 16})
      .ToneSeconds(2)
      .SilenceSeconds(1)
      .ToneSeconds(0.5)  // too short: its number goes to the next track
      .SilenceSeconds(1)
      .Append(Samples(256, 1))  // a first sample whose low byte is zero
      .ToneSeconds(2)
      .WriteTo(input);
  const auto spans = AnalyzeAndSplit(std::nullopt);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].Number, 1);
  EXPECT_EQ(spans[0].StartByte, 0u);
  EXPECT_EQ(spans[0].EndByte, 32768u) << "the block that holds the silence's start";
  // The 2-second track's duration is written as minutes.seconds, 0.02.
  EXPECT_EQ(spans[0].Name, "01  take - Track [0.02]");
  EXPECT_TRUE(spans[0].ClosedBySilence);
  EXPECT_EQ(spans[1].Number, 2);
  EXPECT_FALSE(spans[1].Kept);
  EXPECT_EQ(spans[1].StartByte, 48000u) << "the first sound after the silence";
  // The dropped 0.5 s span does not use up a number, so the next kept track is also number 2.
  EXPECT_EQ(spans[2].Number, 2);
  // Stored little-endian, 256 begins with a zero byte, yet the span starts at the frame's first
  // byte. Dividing 72000 by 2 bytes gives frame 36000, and 36000 / 8000 gives 4.5 s.
  EXPECT_EQ(spans[2].StartByte, 72000u) << "the whole frame of the sample 256";
  EXPECT_EQ(spans[2].StartFrame, 36000u);
  EXPECT_DOUBLE_EQ(spans[2].StartSeconds, 4.5);
  EXPECT_TRUE(spans[2].Kept);
  // The last track ends at the end of the file rather than at a silence.
  EXPECT_FALSE(spans[2].ClosedBySilence);
}

TEST_F(SpanRunTest, ThresholdSpansEndAtTheLastSoundAndStartAtTheFirst) {
  // Low-level noise (magnitude 40, about -58 dBFS) between the songs; a 0.5 s quiet
  // stretch inside the second song stays in it.
  std::vector<std::uint8_t> noise;
  // 8000 frames of noise alternating 40 and -37 make one second at 8000 Hz, which is the full
  // silence length at this threshold.
  for (int i = 0; i < 8000; ++i) {
    const auto sample = Samples(static_cast<std::int16_t>(i % 2 == 0 ? 40 : -37), 1);
    noise.insert(noise.end(), sample.begin(), sample.end());
  }
  // Traced in frames: song one ends at 16001, the noise lasts 8000, and song two starts at 24001
  // with 8000 loud, 4000 quiet and 8000 loud frames. After more noise, three samples of 500 open
  // song three at 52001, so it lasts 8003 frames.
  WavBuilder(WavFormat{8000, 1, 16})
      .Append(Samples(9000, 16001))
      .Append(noise)
      .Append(Samples(-9000, 8000))
      .Append(std::vector<std::uint8_t>(noise.begin(), noise.begin() + 8000))
      .Append(Samples(9000, 8000))
      .Append(noise)
      .Append(Samples(500, 3))
      .Append(Samples(9000, 8000))
      .WriteTo(input);
  // With a threshold, spans are cut at the first and last frames above it; the 500-level samples
  // count as sound at -50 dB.
  const auto spans = AnalyzeAndSplit(-50.0);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].EndFrame, 16001u);
  EXPECT_EQ(spans[1].StartFrame, 24001u);
  EXPECT_EQ(spans[1].EndFrame, 24001u + 8000 + 4000 + 8000) << "the short stretch stays inside";
  EXPECT_EQ(spans[2].StartFrame, 24001u + 20000 + 8000);
  EXPECT_EQ(spans[2].EndFrame, spans[2].StartFrame + 8003);
}

TEST_F(SpanRunTest, TagsFollowTheDataChunkAfterItsPadByte) {
  // 8-bit mono: a track of an odd number of bytes needs a pad byte before the next chunk.
  WavBuilder(WavFormat{8000, 1, 8})
      .ToneSeconds(1.5)
      .Tone(1)
      .Append(std::vector<std::uint8_t>(8000, 0x80))
      .ToneSeconds(1.5)
      .WriteTo(input);
  SpanLog log;
  SplitJob job = Job(false, log);
  job.ThresholdDb = -50.0;
  job.Tags = true;
  // Only the first line gives a name; the second track falls back to its number and is written as
  // 02.wav.
  job.TrackNames = "Intro\r\n";
  ASSERT_EQ(RunSplitJob(job, reporter, control), RunOutcome::Completed) << reporter.LastMessage();
  ASSERT_EQ(log.spans.size(), 2u);
  const std::uint64_t audio = log.spans[0].EndByte;
  // An odd audio length is required so that the pad byte is actually written and checked.
  ASSERT_EQ(audio % 2, 1u);
  const auto track = ReadFileBytes(output + "/Intro.wav");
  // The RIFF size counts everything after its own first 8 bytes, so it covers the pad byte and the
  // LIST chunk as well.
  EXPECT_EQ(Read32(track, 4), track.size() - 8);
  EXPECT_EQ(Read32(track, 40), audio) << "the data chunk holds the audio only";
  EXPECT_EQ(track[44 + audio], 0) << "the pad byte";
  const std::string list(track.begin() + static_cast<long>(44 + audio + 1), track.end());
  EXPECT_EQ(list.substr(0, 4), "LIST");
  // The expected text is built with an explicit length of 42 so its embedded zero bytes are kept.
  // The comparison starts at offset 8, after the LIST id and size.
  EXPECT_EQ(list.substr(8),
            std::string("INFOINAM\6\0\0\0Intro\0ITRK\2\0\0\0001\0IPRD\5\0\0\0take\0\0", 42));
  EXPECT_NE(ReadFileBytes(output + "/02.wav").size(), 0u);
}

TEST_F(SpanRunTest, ThresholdOnAFormatWithoutLevelsLeavesNothingBehind) {
  auto bytes = WavBuilder(WavFormat{8000, 2, 16}).ToneSeconds(2).Bytes();
  // Offset 32 of the 44-byte header holds the frame size. Two 16-bit channels need 4 bytes, so 3
  // cannot hold them.
  bytes[32] = 3;  // frames of 3 bytes for two 16-bit channels
  testing::WriteFileBytes(input, bytes);
  SpanLog log;
  SplitJob job = Job(false, log);
  job.ThresholdDb = -50.0;
  EXPECT_EQ(RunSplitJob(job, reporter, control), RunOutcome::InvalidInput);
  EXPECT_EQ(reporter.LastMessage(),
            " Cannot measure levels in this file: its frames of 3 bytes cannot hold 2 channel(s) "
            "of 16-bit samples.");
  // An empty output folder shows that the format is refused before any track file is created.
  EXPECT_TRUE(fs::is_empty(output)) << "not even an unfinished file";
  EXPECT_TRUE(log.spans.empty());
}

}  // namespace
}  // namespace varnolt::wavesplit
