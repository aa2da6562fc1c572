// Whole analyse and split runs on generated recordings: tracks, files, texts, endings.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wav_builder.h"
#include "wavesplit/split_job.h"

namespace varnolt::wavesplit {
namespace {

namespace fs = std::filesystem;
using testing::HaveTool;
using testing::HeaderLayout;
using testing::ReadFileBytes;
using testing::RecordingReporter;
using testing::TemporaryFolder;
using testing::ToolOutput;
using testing::WavBuilder;
using testing::WavFormat;

constexpr std::size_t kBlock = 1024;
const WavFormat kMono16k{8000, 1, 16};  // 16000 bytes per second: one second is 15.6 blocks

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
          bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

class RunTest : public ::testing::Test {
 public:
  void TearDown() override {
    EXPECT_FALSE(control.IsRunning()) << "every ending clears the running flag";
    EXPECT_FALSE(control.IsStopRequested()) << "every ending clears a stop request";
  }

  SplitJob Job(bool analyze, std::int64_t minSeconds = 1) {
    SplitJob job;
    job.InputPath = input;
    job.OutputFolder = output;
    job.Kind = analyze ? RunKind::Analyze : RunKind::Split;
    job.SilenceSeconds = 3;
    job.MinTrackSeconds = minSeconds;
    return job;
  }

  // As the window does: the names box is read when the run starts.
  RunOutcome Run(SplitJob job) {
    job.TrackNames = reporter.TrackNames();
    return RunSplitJob(job, reporter, control);
  }
  RunOutcome Analyze(std::int64_t minSeconds = 1) { return Run(Job(true, minSeconds)); }
  RunOutcome Split(std::int64_t minSeconds = 1) { return Run(Job(false, minSeconds)); }

  std::set<std::string> OutputFiles() const {
    std::set<std::string> names;
    if (fs::exists(output)) {
      for (const auto& entry : fs::directory_iterator(output)) {
        names.insert(entry.path().filename().string());
      }
    }
    return names;
  }

  std::vector<std::uint8_t> Output(const std::string& name) const {
    return ReadFileBytes(fs::path(output) / name);
  }

  TemporaryFolder folder;
  std::string input = folder / "side-a.wav";
  std::string output = folder / "out";
  RecordingReporter reporter;
  RunControl control;
};

TEST_F(RunTest, SplitWritesEachTrackWithTheInputsFormatAndExactAudio) {
  WavBuilder builder(kMono16k);
  builder.Tone(32 * kBlock)
      .Silence(4 * kBlock)
      .Tone(20 * kBlock)
      .Silence(4 * kBlock)
      .Tone(40 * kBlock);
  builder.WriteTo(input);
  const auto inputBytes = builder.Bytes();

  EXPECT_EQ(Split(), RunOutcome::Completed);

  EXPECT_EQ(OutputFiles(), (std::set<std::string>{"01.wav", "02.wav", "03.wav"}));
  const struct {
    const char* name;
    std::size_t audioStart;
    std::size_t blocks;
  } tracks[] = {{"01.wav", 0, 32}, {"02.wav", 36 * kBlock, 20}, {"03.wav", 60 * kBlock, 40}};
  for (const auto& track : tracks) {
    const auto file = Output(track.name);
    ASSERT_EQ(file.size(), 44 + track.blocks * kBlock) << track.name;
    EXPECT_EQ(Slice(file, 44, file.size() - 44),
              Slice(builder.Audio(), track.audioStart, track.blocks * kBlock));
    EXPECT_EQ(Slice(file, 8, 28), Slice(inputBytes, 8, 28)) << "format copied from the input";
    EXPECT_EQ(Read32(file, 4), file.size() - 8);
    EXPECT_EQ(Read32(file, 40), file.size() - 44);
  }
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{" 3 files processed.",
                                      " Wave split operation complete. 3 file(s) were written."}));
  ASSERT_EQ(reporter.progress.size(), 1u);
  EXPECT_EQ(reporter.progress.front(), " Processing file: 01, 0k parsed from 100k of data.");
}

TEST_F(RunTest, AnalysisListsTracksAndReplacesTheNames) {
  reporter.ReplaceTrackNames("old text");
  WavBuilder builder(kMono16k);
  builder.ToneSeconds(125).Silence(4 * kBlock).ToneSeconds(2);
  builder.WriteTo(input);

  EXPECT_EQ(Analyze(), RunOutcome::Completed);

  // 125 s is not a whole number of blocks: the rest of the last block joins the track.
  EXPECT_EQ(reporter.TrackNames(), "01  side - Track [2.05]\r\n02  side - Track [0.02]");
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{" 3 files processed.",
                                      " Input file analyzed, 2 separate track(s) were found."}));
}

TEST_F(RunTest, AnalysisWithoutSilenceFindsNothingAndEmptiesTheNames) {
  reporter.ReplaceTrackNames("old text");
  WavBuilder(kMono16k).ToneSeconds(5).WriteTo(input);
  EXPECT_EQ(Analyze(), RunOutcome::Completed);
  EXPECT_EQ(reporter.TrackNames(), "");
  EXPECT_EQ(reporter.LastMessage(), " Input file analyzed, No tracks were found.");
}

// Whatever the recording, an analysis lists exactly the tracks a split writes, and a split
// that takes the listed lines as names writes one file per line.
TEST_F(RunTest, AnalysisListsWhatTheSplitWrites) {
  const struct {
    const char* name;
    std::function<void(WavBuilder&)> build;
    std::size_t tracks;
  } recordings[] = {
      {"three songs",
       [](WavBuilder& b) {
         b.ToneSeconds(3).SilenceSeconds(1).ToneSeconds(2).SilenceSeconds(1).ToneSeconds(4);
       },
       3},
      {"starts with silence",
       [](WavBuilder& b) { b.SilenceSeconds(1).ToneSeconds(3).SilenceSeconds(1).ToneSeconds(2); },
       2},
      {"ends in silence",
       [](WavBuilder& b) { b.ToneSeconds(3).SilenceSeconds(1).ToneSeconds(2).SilenceSeconds(1); },
       2},
      {"short stretch between silences",
       [](WavBuilder& b) {
         b.ToneSeconds(3).SilenceSeconds(1).Tone(3000).SilenceSeconds(1).ToneSeconds(2);
       },
       2},
      {"short last stretch",
       [](WavBuilder& b) {
         b.ToneSeconds(3).SilenceSeconds(1).ToneSeconds(2).SilenceSeconds(1).Tone(3000);
       },
       2},
      {"one long song", [](WavBuilder& b) { b.ToneSeconds(6); }, 0},
      {"nothing kept before the last stretch",
       [](WavBuilder& b) { b.Tone(3000).SilenceSeconds(1).ToneSeconds(3); }, 0},
  };
  for (const auto& recording : recordings) {
    SCOPED_TRACE(recording.name);
    WavBuilder builder(kMono16k);
    recording.build(builder);
    builder.WriteTo(input);
    fs::remove_all(output);

    reporter.ReplaceTrackNames("");
    ASSERT_EQ(Analyze(), RunOutcome::Completed);
    const std::string list = reporter.TrackNames();
    const auto listed = list.empty() ? 0 : std::count(list.begin(), list.end(), '\n') + 1;
    EXPECT_EQ(static_cast<std::size_t>(listed), recording.tracks);

    ASSERT_EQ(Split(), RunOutcome::Completed);
    std::set<std::string> expected;
    for (std::size_t start = 0; start < list.size();) {
      const auto end = std::min(list.find("\r\n", start), list.size());
      expected.insert(list.substr(start, end - start) + ".wav");
      start = end + 2;
    }
    EXPECT_EQ(OutputFiles(), expected);
  }
}

TEST_F(RunTest, ShortStretchTakesNoNumberAndFreesItsName) {
  reporter.ReplaceTrackNames("  First  \r\nSecond");
  WavBuilder builder(kMono16k);
  builder.Tone(20 * kBlock)
      .Silence(2 * kBlock)
      .Tone(3 * kBlock)
      .Silence(2 * kBlock)
      .Tone(20 * kBlock);
  builder.WriteTo(input);

  EXPECT_EQ(Split(), RunOutcome::Completed);

  EXPECT_EQ(OutputFiles(), (std::set<std::string>{"First.wav", "Second.wav"}));
  EXPECT_EQ(Slice(Output("Second.wav"), 44, 20 * kBlock),
            Slice(builder.Audio(), 27 * kBlock, 20 * kBlock));
}

TEST_F(RunTest, MinimumZeroKeepsEmptyTracksAndPadsToWholeFrames) {
  // Stereo 16-bit: frames of 4 bytes. The second track's first non-zero byte is the last
  // byte of a frame, so the track begins with that whole frame: 3 zero bytes and 1 + 1024
  // bytes of tone, 1028 bytes in all. The last track ends the data 3 bytes into a frame
  // and is padded to 1028.
  WavBuilder builder(WavFormat{8000, 2, 16}, HeaderLayout::Fixed46);
  builder.Silence(kBlock).Silence(kBlock - 1).Tone(1).Tone(kBlock).Silence(2 * kBlock).Tone(1027);
  builder.WriteTo(input);

  EXPECT_EQ(Split(0), RunOutcome::Completed);

  EXPECT_EQ(OutputFiles(), (std::set<std::string>{"01.wav", "02.wav", "03.wav"}));
  EXPECT_EQ(Output("01.wav").size(), 46u) << "a kept track of 0 bytes is a bare header";
  EXPECT_EQ(Read32(Output("01.wav"), 42), 0u);
  const auto second = Output("02.wav");
  ASSERT_EQ(second.size(), 46u + 1028);
  EXPECT_EQ(Slice(second, 46, 1028), Slice(builder.Audio(), 2 * kBlock - 4, 1028));
  const auto third = Output("03.wav");
  ASSERT_EQ(third.size(), 46u + 1028);
  EXPECT_EQ(Read32(third, 42), 1028u);
  EXPECT_EQ(Read32(third, 4), 1066u);
  EXPECT_EQ(third.back(), 0) << "padding is zero";
  EXPECT_EQ(Slice(third, 46, 1027), Slice(builder.Audio(), 5 * kBlock, 1027));

  ASSERT_EQ(Analyze(0), RunOutcome::Completed);
  EXPECT_EQ(reporter.TrackNames(),
            "01  side - Track [0.00]\r\n02  side - Track [0.00]\r\n03  side - Track [0.00]");
}

// How a test lays out one sample of 16-bit material: as 16-bit, as 24-bit or as 32-bit
// float. Converted material has low bytes that are zero in every sample.
enum class Encoding { Pcm16, Pcm24, Float32 };

void PutSample(std::vector<std::uint8_t>& out, Encoding encoding, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  switch (encoding) {
    case Encoding::Pcm16:
      out.insert(out.end(),
                 {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)});
      return;
    case Encoding::Pcm24:
      out.insert(out.end(),
                 {0, static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8)});
      return;
    case Encoding::Float32: {
      const float sample = static_cast<float>(value) / 32768.0F;
      std::uint8_t bytes[4];
      std::memcpy(bytes, &sample, 4);
      out.insert(out.end(), bytes, bytes + 4);
      return;
    }
  }
}

// A song of `frames` frames whose samples are never 0, except that its first frame starts
// with `firstSample` in the first channel.
std::vector<std::uint8_t> Song(Encoding encoding, std::uint16_t channels, std::size_t frames,
                               std::int16_t firstSample) {
  std::vector<std::uint8_t> out;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::uint16_t channel = 0; channel < channels; ++channel) {
      const auto value = static_cast<std::int16_t>(700 + 91 * frame + 5000 * channel);
      PutSample(out, encoding, frame == 0 && channel == 0 ? firstSample : value);
    }
  }
  return out;
}

// A track after a silence starts with the whole frame that holds its first non-zero byte,
// so it holds exactly the input's frames: channels and samples in their places.
TEST_F(RunTest, TrackAfterASilenceStartsOnAWholeFrame) {
  const struct {
    const char* name;
    WavFormat format;
    Encoding encoding;
    std::int16_t firstSample;  // first channel of the second song's first frame
    std::size_t secondSongAt;  // offset in the audio data, a whole number of frames
  } cases[] = {
      {"16-bit stereo, left starts after right", {8000, 2, 16}, Encoding::Pcm16, 0, 3 * kBlock},
      {"16-bit mono, first sample 256", {8000, 1, 16}, Encoding::Pcm16, 256, 3 * kBlock + 2},
      // The frame at 4092 holds 4 zero bytes of the silent block before and 2 of the next.
      {"24-bit stereo from 16-bit, left after right", {8000, 2, 24}, Encoding::Pcm24, 0, 4092},
      {"32-bit float stereo from 16-bit", {8000, 2, 32}, Encoding::Float32, 12000, 3 * kBlock + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t frame = c.format.BlockAlign();
    ASSERT_EQ(c.secondSongAt % frame, 0u);
    const auto first = Song(c.encoding, c.format.Channels, 200, 300);
    const auto second = Song(c.encoding, c.format.Channels, 500, c.firstSample);
    WavBuilder builder(c.format);
    builder.Append(first).Silence(c.secondSongAt - first.size()).Append(second);
    builder.WriteTo(input);
    fs::remove_all(output);

    ASSERT_EQ(Split(0), RunOutcome::Completed);

    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"01.wav", "02.wav"}));
    EXPECT_EQ(Slice(Output("01.wav"), 44, first.size()), first) << "the first track is as before";
    const auto track = Output("02.wav");
    ASSERT_EQ(track.size(), 44 + second.size());
    for (std::size_t at = 0; at < second.size(); at += frame) {
      ASSERT_EQ(Slice(track, 44 + at, frame), Slice(second, at, frame)) << "frame " << at / frame;
    }
    EXPECT_EQ(Read32(track, 40), second.size());
  }
}

TEST_F(RunTest, BytesAfterTheAudioDataNeverJoinATrack) {
  const std::vector<std::uint8_t> listChunk = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  for (const std::uint32_t dataSizeField : {0u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(dataSizeField);
    WavBuilder builder(kMono16k);
    builder.Tone(20 * kBlock).Silence(2 * kBlock).Tone(20 * kBlock);
    if (dataSizeField == 0) {
      builder.Trailer(listChunk);
    } else {
      builder.DataSizeField(dataSizeField);  // claims far more than the file holds
    }
    builder.WriteTo(input);
    fs::remove_all(output);

    EXPECT_EQ(Split(), RunOutcome::Completed);

    EXPECT_EQ(Output("02.wav").size(), 44 + 20 * kBlock);
    EXPECT_EQ(Slice(Output("02.wav"), 44, 20 * kBlock),
              Slice(builder.Audio(), 22 * kBlock, 20 * kBlock));
  }
}

TEST_F(RunTest, InvalidInputShowsOneTextAndLeavesNoFile) {
  auto notWave = WavBuilder(kMono16k).ToneSeconds(2).Bytes();
  std::memcpy(notWave.data() + 8, "AVI ", 4);
  auto zeroByteRate = WavBuilder(kMono16k).ToneSeconds(2).Bytes();
  std::fill(zeroByteRate.begin() + 28, zeroByteRate.begin() + 32, 0);
  const std::vector<std::uint8_t> elevenBytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'};

  for (const auto& bytes : {notWave, zeroByteRate, elevenBytes}) {
    testing::WriteFileBytes(input, bytes);
    for (const bool analyze : {true, false}) {
      reporter.messages.clear();
      EXPECT_EQ(Run(Job(analyze)), RunOutcome::InvalidInput);
      EXPECT_EQ(reporter.messages,
                std::vector<std::string>{" The specified file is not a valid sound file"});
      EXPECT_TRUE(OutputFiles().empty()) << "the first track file is not left behind";
    }
  }
}

TEST_F(RunTest, FailuresNameTheirCauseAndStep) {
  const struct {
    const char* name;
    bool analyze;
    std::function<void(RunTest&)> arrange;
    const char* status;
  } cases[] = {
      {"missing input", false, [](RunTest& t) { t.input = t.folder / "absent.wav"; },
       " Operation failed: File not found @ 2"},
      {"missing input, analysis", true, [](RunTest& t) { t.input = t.folder / "absent.wav"; },
       " Operation failed: File not found @ 2"},
      {"input folder missing", true, [](RunTest& t) { t.input = t.folder / "absent/x.wav"; },
       " Operation failed: Path not found @ 2"},
      {"empty input", false, [](RunTest& t) { testing::WriteFileBytes(t.input, {}); },
       " Operation failed: Bad file name or number @ 2"},
      {"output folder below a file", false, [](RunTest& t) { t.output = t.input + "/new/out"; },
       " Operation failed: Path not found @ 1"},
      {"empty output folder", false, [](RunTest& t) { t.output = ""; },
       " Operation failed: Path not found @ 1"},
      {"hidden output folder", false,
       [](RunTest& t) {
         t.output = t.folder / ".hidden";
         fs::create_directory(t.output);
       },
       " Operation failed: Path/file access error @ 1"},
      {"track name too long", false,
       [](RunTest& t) { t.reporter.ReplaceTrackNames(std::string(300, 'n')); },
       " Operation failed: Bad file name @ 1"},
      {"input is a FIFO: no waiting for a writer", true,
       [](RunTest& t) {
         t.input = t.folder / "pipe.wav";
         mkfifo(t.input.c_str(), 0644);
       },
       " Operation failed: Bad file name or number @ 2"},
      {"track file is a FIFO: no waiting for a reader", false,
       [](RunTest& t) {
         mkfifo((t.folder / "pipe.wav").c_str(), 0644);
         t.reporter.ReplaceTrackNames(t.folder / "pipe.wav");
       },
       " Operation failed: Device unavailable @ 1"},
      {"track path through a file", false,
       [](RunTest& t) { t.reporter.ReplaceTrackNames(t.input + "/x"); },
       " Operation failed: Path not found @ 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input = folder / "side-a.wav";
    output = folder / "out";
    reporter.ReplaceTrackNames("");
    WavBuilder(kMono16k).ToneSeconds(2).SilenceSeconds(1).ToneSeconds(2).WriteTo(input);
    c.arrange(*this);

    EXPECT_EQ(Run(Job(c.analyze)), RunOutcome::Failed);
    EXPECT_EQ(reporter.LastMessage(), c.status);
    EXPECT_FALSE(control.IsRunning());
    EXPECT_TRUE(OutputFiles().empty() || c.analyze);
  }
  // The engine is ready for the next run.
  reporter.failures.clear();
  input = folder / "side-a.wav";
  output = folder / "out";
  reporter.ReplaceTrackNames("");
  EXPECT_EQ(Split(), RunOutcome::Completed);
  EXPECT_EQ(OutputFiles().size(), 2u);
}

// A failure also tells the front end what failed, for a line that names it: the error and
// the path as the job gave it (the output folder, the input, a track's name).
TEST_F(RunTest, FailureDetailNamesThePathThatFailed) {
  WavBuilder(kMono16k).ToneSeconds(2).SilenceSeconds(1).ToneSeconds(2).WriteTo(input);
  const std::string folderUnderFile = input + "/out";
  const struct {
    std::string input;
    std::string output;
    wavesplit::RunFailure expected;
  } cases[] = {
      {input, folderUnderFile, {ENOTDIR, folderUnderFile}},
      {folder / "absent.wav", folder / "o1", {ENOENT, folder / "absent.wav"}},
      {input, input, {ENOTDIR, input + "/01.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    reporter.failures.clear();
    input = c.input;
    output = c.output;
    EXPECT_EQ(Split(), RunOutcome::Failed);
    ASSERT_EQ(reporter.failures.size(), 1u);
    EXPECT_EQ(reporter.failures[0].Code, c.expected.Code);
    EXPECT_EQ(reporter.failures[0].Path, c.expected.Path);
  }
}

// A file already at a track's name stays as it was whatever the run does, until a
// complete track takes its place. While a track is written, it has a hidden name of its
// own, which no track and no input search can take.
TEST_F(RunTest, FileAtATracksNameStaysUntilACompleteTrackReplacesIt) {
  const std::string earlier = "an earlier recording, not to be lost";
  const struct {
    const char* name;
    std::function<void(RunTest&)> arrange;
    RunOutcome outcome;
    bool replaced;
  } cases[] = {
      {"input name mistyped", [](RunTest& t) { t.input = t.folder / "typo.wav"; },
       RunOutcome::Failed, false},
      {"input is no sound file",
       [](RunTest& t) { testing::WriteFileText(t.input, "plain text, no RIFF header"); },
       RunOutcome::InvalidInput, false},
      {"input without silence",
       [](RunTest& t) { WavBuilder(kMono16k).ToneSeconds(3).WriteTo(t.input); },
       RunOutcome::Completed, false},
      {"first track too short",
       [](RunTest& t) {
         WavBuilder(kMono16k).Tone(3 * kBlock).SilenceSeconds(1).ToneSeconds(2).WriteTo(t.input);
       },
       RunOutcome::Completed, false},
      {"stopped in the first track",
       [](RunTest& t) { t.reporter.onProgress = [&t](std::size_t) { t.control.RequestStop(); }; },
       RunOutcome::Stopped, false},
      {"a complete track", [](RunTest&) {}, RunOutcome::Completed, true},
      {"a link at the name: the link gives way, what it leads to stays",
       [](RunTest& t) {
         fs::rename(fs::path(t.output) / "01.wav", t.folder / "elsewhere.wav");
         fs::create_symlink(t.folder / "elsewhere.wav", fs::path(t.output) / "01.wav");
       },
       RunOutcome::Completed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input = folder / "side-a.wav";
    reporter.onProgress = nullptr;
    WavBuilder(kMono16k).Tone(32 * kBlock).Silence(4 * kBlock).Tone(32 * kBlock).WriteTo(input);
    fs::remove_all(output);
    fs::create_directory(output);
    testing::WriteFileText(fs::path(output) / "01.wav", earlier);
    c.arrange(*this);
    std::set<std::string> whileWriting;
    if (!reporter.onProgress) {
      reporter.onProgress = [&](std::size_t) { whileWriting = OutputFiles(); };
    }

    EXPECT_EQ(Split(), c.outcome);

    const std::string first = testing::ReadFileText(fs::path(output) / "01.wav");
    if (c.replaced) {
      EXPECT_FALSE(fs::is_symlink(fs::path(output) / "01.wav"));
      EXPECT_EQ(ReadFileBytes(fs::path(output) / "01.wav"),
                WavBuilder(kMono16k).Tone(32 * kBlock).Bytes());
      ASSERT_EQ(whileWriting.size(), 2u);
      EXPECT_EQ(whileWriting.count("01.wav"), 1u) << "the old file stays while track 1 is written";
      const std::string unfinished =
          *whileWriting.rbegin() == "01.wav" ? *whileWriting.begin() : *whileWriting.rbegin();
      EXPECT_EQ(unfinished.front(), '.');
      EXPECT_FALSE(unfinished.ends_with(".wav"));
    } else {
      EXPECT_EQ(first, earlier);
      EXPECT_EQ(OutputFiles(), std::set<std::string>{"01.wav"}) << "nothing else left behind";
    }
    if (fs::exists(folder / "elsewhere.wav")) {
      EXPECT_EQ(testing::ReadFileText(folder / "elsewhere.wav"), earlier);
    }
  }
}

// The input under a track's name, however the path is spelt, stops the run before the
// track takes the name; the input stays as it was.
TEST_F(RunTest, ATrackNeverReplacesTheInput) {
  const struct {
    const char* name;
    std::function<void(RunTest&)> arrange;
    const char* status;
    std::set<std::string> files;
  } cases[] = {
      {"re-split of 01.wav into its own folder",
       [](RunTest& t) { t.input = t.output + "/01.wav"; },
       " Operation failed: Track would replace the input @ 1",
       {"01.wav"}},
      {"the folder spelt another way",
       [](RunTest& t) {
         t.input = t.output + "/01.wav";
         t.output += "/.";
       },
       " Operation failed: Track would replace the input @ 1",
       {"01.wav"}},
      {"a second link to the input",
       [](RunTest& t) { fs::create_hard_link(t.input, fs::path(t.output) / "01.wav"); },
       " Operation failed: Track would replace the input @ 1",
       {"01.wav"}},
      {"the second name is the input's",
       [](RunTest& t) {
         t.input = t.output + "/album.wav";
         t.reporter.ReplaceTrackNames("x\r\nalbum");
       },
       " Operation failed: Track would replace the input @ 7",
       {"album.wav", "x.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input = folder / "side-a.wav";
    output = folder / "out";
    reporter.ReplaceTrackNames("");
    fs::remove_all(output);
    fs::create_directory(output);
    const WavBuilder recording =
        std::move(WavBuilder(kMono16k).ToneSeconds(2).SilenceSeconds(1).ToneSeconds(2));
    recording.WriteTo(input);
    c.arrange(*this);
    if (!fs::exists(input)) {
      recording.WriteTo(input);
    }
    const auto before = ReadFileBytes(input);

    EXPECT_EQ(Split(), RunOutcome::Failed);

    EXPECT_EQ(reporter.LastMessage(), c.status);
    EXPECT_EQ(ReadFileBytes(input), before);
    EXPECT_EQ(OutputFiles(), c.files);
  }
}

// An input cut short while the run reads it is a failure, not an early end of the data:
// the finished track stays, the one being written goes.
TEST_F(RunTest, InputCutShortDuringTheRunIsInputPastEnd) {
  WavBuilder(kMono16k).Tone(100 * kBlock).Silence(2 * kBlock).Tone(3000 * kBlock).WriteTo(input);
  const auto cutAt = 44 + 2500 * kBlock;
  reporter.onProgress = [&](std::size_t shown) {
    if (shown == 2) {  // 2001 blocks in, well inside the second track
      fs::resize_file(input, cutAt);
    }
  };

  EXPECT_EQ(Split(), RunOutcome::Failed);

  EXPECT_EQ(reporter.LastMessage(), " Operation failed: Input past end @ 3");
  EXPECT_EQ(OutputFiles(), std::set<std::string>{"01.wav"});
}

// An RF64 input splits like a WAV file. A track whose file passes what a RIFF header can
// state (here a limit lowered to 20 KiB) is written as RF64; a shorter one stays RIFF with
// the room for the ds64 chunk kept as a JUNK chunk. Other tools read both back.
TEST_F(RunTest, Rf64InputSplitsAndTracksPastTheRiffLimitAreRf64) {
  WavBuilder builder(kMono16k, HeaderLayout::Rf64);
  builder.Tone(40 * kBlock).Silence(4 * kBlock).Tone(10 * kBlock);
  builder.WriteTo(input);
  SplitJob job = Job(false, 0);
  job.RiffSizeLimit = 20 * kBlock;

  ASSERT_EQ(Run(job), RunOutcome::Completed) << reporter.LastMessage();

  ASSERT_EQ(OutputFiles(), (std::set<std::string>{"01.wav", "02.wav"}));
  const auto large = Output("01.wav");
  ASSERT_EQ(large.size(), 80 + 40 * kBlock);
  EXPECT_EQ(Slice(large, 0, 4), std::vector<std::uint8_t>({'R', 'F', '6', '4'}));
  EXPECT_EQ(Read32(large, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Slice(large, 12, 4), std::vector<std::uint8_t>({'d', 's', '6', '4'}));
  EXPECT_EQ(Read32(large, 20), large.size() - 8) << "ds64: the file's size less 8";
  EXPECT_EQ(Read32(large, 28), 40 * kBlock) << "ds64: the data size";
  EXPECT_EQ(Read32(large, 36), 20 * kBlock) << "ds64: the sample frames";
  EXPECT_EQ(Read32(large, 76), 0xFFFFFFFFu);
  EXPECT_EQ(Slice(large, 80, 40 * kBlock), Slice(builder.Audio(), 0, 40 * kBlock));

  const auto small = Output("02.wav");
  ASSERT_EQ(small.size(), 80 + 10 * kBlock);
  EXPECT_EQ(Slice(small, 0, 4), std::vector<std::uint8_t>({'R', 'I', 'F', 'F'}));
  EXPECT_EQ(Read32(small, 4), small.size() - 8);
  EXPECT_EQ(Slice(small, 12, 4), std::vector<std::uint8_t>({'J', 'U', 'N', 'K'}));
  EXPECT_EQ(Read32(small, 76), 10 * kBlock);
  EXPECT_EQ(Slice(small, 80, 10 * kBlock), Slice(builder.Audio(), 44 * kBlock, 10 * kBlock));

  const struct {
    const char* name;
    std::size_t frames;
  } tracks[] = {{"01.wav", 20 * kBlock}, {"02.wav", 5 * kBlock}};
  for (const auto& track : tracks) {
    SCOPED_TRACE(track.name);
    const std::string path = output + "/" + track.name;
    if (HaveTool("soxi")) {
      EXPECT_EQ(ToolOutput({"soxi", "-s", path}), std::to_string(track.frames));
    }
    if (HaveTool("ffprobe")) {
      EXPECT_EQ(ToolOutput({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of",
                            "csv=p=0", path}),
                std::to_string(track.frames));
    }
  }
  // Python's reader knows RIFF only: it reads the short track, JUNK chunk and all.
  if (HaveTool("python3")) {
    EXPECT_EQ(
        ToolOutput({"python3", "-c", "import sys, wave; print(wave.open(sys.argv[1]).getnframes())",
                    output + "/02.wav"}),
        std::to_string(5 * kBlock));
  }
}

// A real track past 4 GiB: about 8.5 GB of disk and some 20 seconds. Disabled by default;
// run it where the disk allows with
//   wavesplit_tests --gtest_also_run_disabled_tests --gtest_filter='*RealTrackPast4GiB*'
TEST_F(RunTest, DISABLED_RealTrackPast4GiB) {
  constexpr std::uint64_t kMiB = 1 << 20;
  constexpr std::uint64_t kFirst = 4096 * kMiB + kMiB;  // past what RIFF can state
  constexpr std::uint64_t kGap = 64 * kBlock;
  constexpr std::uint64_t kSecond = kMiB;
  constexpr std::uint64_t kData = kFirst + kGap + kSecond;
  {
    auto header = WavBuilder(kMono16k, HeaderLayout::Rf64).Bytes();
    const auto put64 = [&header](std::size_t offset, std::uint64_t value) {
      std::memcpy(header.data() + offset, &value, 8);
    };
    put64(20, header.size() - 8 + kData);
    put64(28, kData);
    put64(36, kData / 2);
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()),
               static_cast<std::streamsize>(header.size()));
    const std::vector<char> tone(kMiB, 0x11);
    const std::vector<char> gap(kGap, 0);
    for (std::uint64_t written = 0; written < kFirst; written += kMiB) {
      file.write(tone.data(), static_cast<std::streamsize>(tone.size()));
    }
    file.write(gap.data(), static_cast<std::streamsize>(gap.size()));
    file.write(tone.data(), static_cast<std::streamsize>(kSecond));
    ASSERT_TRUE(file.good());
  }

  ASSERT_EQ(Split(0), RunOutcome::Completed) << reporter.LastMessage();
  fs::remove(input);

  ASSERT_EQ(OutputFiles(), (std::set<std::string>{"01.wav", "02.wav"}));
  const std::string first = output + "/01.wav";
  EXPECT_EQ(fs::file_size(first), 80 + kFirst);
  std::vector<std::uint8_t> head(80);
  std::ifstream(first, std::ios::binary).read(reinterpret_cast<char*>(head.data()), 80);
  std::uint64_t riffSize = 0;
  std::uint64_t dataSize = 0;
  std::memcpy(&riffSize, head.data() + 20, 8);
  std::memcpy(&dataSize, head.data() + 28, 8);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "RF64");
  EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "ds64");
  EXPECT_EQ(riffSize, 80 + kFirst - 8);
  EXPECT_EQ(dataSize, kFirst);
  EXPECT_EQ(Read32(head, 76), 0xFFFFFFFFu);
  if (HaveTool("soxi")) {
    EXPECT_EQ(ToolOutput({"soxi", "-s", first}), std::to_string(kFirst / 2));
  }
  if (HaveTool("ffprobe")) {
    EXPECT_EQ(ToolOutput({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of",
                          "csv=p=0", first}),
              std::to_string(kFirst / 2));
  }
  EXPECT_EQ(fs::file_size(output + "/02.wav"), 80 + kSecond);
}

// Runs the job in a child process, after `prepare` has changed the child's limits or
// identity, and returns the last status text the run showed.
std::string LastStatusInChild(SplitJob job, const std::string& names,
                              const std::function<void()>& prepare) {
  int channel[2];
  if (pipe(channel) != 0) {
    return "no pipe";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    prepare();
    RecordingReporter reporter;
    RunControl control;
    job.TrackNames = names;
    RunSplitJob(job, reporter, control);
    const std::string& status = reporter.LastMessage();
    (void)!write(channel[1], status.data(), status.size());
    _exit(0);
  }
  close(channel[1]);
  std::string status;
  char buffer[256];
  for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) > 0;) {
    status.append(buffer, static_cast<std::size_t>(count));
  }
  close(channel[0]);
  int exitStatus = 0;
  waitpid(child, &exitStatus, 0);
  return status;
}

void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(RunTest, FullDiskFailsAtTheStepThatWroteAndDeletesTheOpenTrack) {
  // The file starts with silence, so track 1 is a bare header (kept with minimum 0) and the
  // first block of track 2 is the first write past a 1000-byte limit: step 8. A later
  // block of a long track crosses a larger limit: step 4.
  WavBuilder(kMono16k)
      .Silence(2 * kBlock)
      .Tone(30 * kBlock)
      .Silence(2 * kBlock)
      .Tone(5 * kBlock)
      .WriteTo(input);

  EXPECT_EQ(LastStatusInChild(Job(false, 0), "", [] { LimitFileSize(1000); }),
            " Operation failed: Disk full @ 8");
  EXPECT_EQ(OutputFiles(), std::set<std::string>{"01.wav"}) << "finished tracks stay";

  fs::remove_all(output);
  EXPECT_EQ(LastStatusInChild(Job(false, 0), "", [] { LimitFileSize(10 * kBlock); }),
            " Operation failed: Disk full @ 4");
  EXPECT_EQ(OutputFiles(), std::set<std::string>{"01.wav"});

  fs::remove_all(output);  // not even the first track's placeholder header fits
  EXPECT_EQ(LastStatusInChild(Job(false, 0), "", [] { LimitFileSize(20); }),
            " Operation failed: Disk full @ 1");
  EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(RunTest, TrackFileThatMayNotBeWrittenIsPermissionDenied) {
  WavBuilder(kMono16k).ToneSeconds(2).WriteTo(input);
  fs::create_directory(output);
  chmod(output.c_str(), 0555);
  chmod(folder.Path().c_str(), 0755);
  // Root may write anywhere: the run then goes on in a child that has given up root.
  const std::string status = LastStatusInChild(Job(false), "", [] {
    if (geteuid() == 0 && setuid(65534) != 0) {
      _exit(1);
    }
  });
  EXPECT_EQ(status, " Operation failed: Permission denied @ 1");
  chmod(output.c_str(), 0755);
}

TEST_F(RunTest, StopAtTheTopOfTheFirstBlockDeletesTrackOne) {
  WavBuilder(kMono16k).ToneSeconds(3).SilenceSeconds(1).ToneSeconds(3).WriteTo(input);
  reporter.onProgress = [this](std::size_t) { control.RequestStop(); };

  EXPECT_EQ(Split(), RunOutcome::Stopped);
  EXPECT_TRUE(OutputFiles().empty());
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{" 0 files processed.",
                                      " Wave split operation cancelled. File(s) written: 0"}));
}

// A run's state is its front end's: it neither lowers the calling thread's priority (a
// front end does that once for a thread it starts) nor touches another front end's flags.
TEST_F(RunTest, RunsLeaveThePriorityAndOtherFrontEndsFlagsAlone) {
  WavBuilder(kMono16k).ToneSeconds(2).SilenceSeconds(1).ToneSeconds(2).WriteTo(input);
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  const int priorityBefore = getpriority(PRIO_PROCESS, thread);
  RunControl otherWindow;
  otherWindow.RequestStop();

  EXPECT_EQ(Analyze(), RunOutcome::Completed);
  EXPECT_EQ(Split(), RunOutcome::Completed);

  EXPECT_EQ(getpriority(PRIO_PROCESS, thread), priorityBefore);
  EXPECT_TRUE(otherWindow.IsStopRequested());
  EXPECT_FALSE(otherWindow.IsRunning());
}

// Four tracks of 600 blocks: the second progress text (after 2001 counted blocks) comes
// while the fourth track is being read.
class StopDuringFourthTrack : public RunTest {
 protected:
  void SetUp() override {
    WavBuilder builder(kMono16k);
    for (int track = 0; track < 4; ++track) {
      builder.Tone(600 * kBlock).Silence(2 * kBlock);
    }
    builder.WriteTo(input);
    reporter.onProgress = [this](std::size_t shown) {
      if (shown == 2) {
        control.RequestStop();
      }
    };
  }
};

TEST_F(StopDuringFourthTrack, SplitKeepsTheFinishedTracksAndTheLongEnoughCurrentOne) {
  EXPECT_EQ(Split(), RunOutcome::Stopped);
  EXPECT_EQ(OutputFiles(), (std::set<std::string>{"01.wav", "02.wav", "03.wav", "04.wav"}));
  EXPECT_EQ(reporter.progress.back(), " Processing file: 04, 201k parsed from 401k of data.");
  EXPECT_EQ(Output("04.wav").size(), 44 + 201 * kBlock);
  EXPECT_EQ(reporter.LastMessage(), " Wave split operation cancelled. File(s) written: 4");
}

TEST_F(StopDuringFourthTrack, AnalysisCountsTracksReadAndKeepsTheNames) {
  reporter.ReplaceTrackNames("kept");
  EXPECT_EQ(Analyze(), RunOutcome::Stopped);
  EXPECT_EQ(reporter.TrackNames(), "kept");
  EXPECT_EQ(reporter.messages,
            (std::vector<std::string>{" 4 files processed.",
                                      " Wave split operation cancelled. 4 track(s) read."}));
}

// A stop asked for while the scan skips a long silence is seen at the first block after
// it: the next track has been started by then and holds that block.
TEST_F(RunTest, StopDuringALongSilenceTakesEffectAfterIt) {
  WavBuilder head(kMono16k);
  head.Tone(20 * kBlock)
      .DataSizeField(static_cast<std::uint32_t>(20 * kBlock + (256u << 20) + 2 * kBlock));
  testing::WriteFileBytes(input, head.Bytes());
  fs::resize_file(input, fs::file_size(input) + (256u << 20));  // a hole reads as zeros
  {
    WavBuilder tail(kMono16k);
    tail.Tone(2 * kBlock);
    std::ofstream file(input, std::ios::binary | std::ios::app);
    file.write(reinterpret_cast<const char*>(tail.Audio().data()),
               static_cast<std::streamsize>(tail.Audio().size()));
  }
  const std::string firstTrack = output + "/01.wav";
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // Track 1 gets its real header when the silence closes it; the skip begins right after.
    while (!done.load()) {
      if (fs::exists(firstTrack) && fs::file_size(firstTrack) > 44 &&
          ReadFileBytes(firstTrack)[0] == 'R') {
        control.RequestStop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const RunOutcome outcome = Split(0);
  done.store(true);
  stopper.join();

  EXPECT_EQ(outcome, RunOutcome::Stopped);
  EXPECT_EQ(OutputFiles(), (std::set<std::string>{"01.wav", "02.wav"}));
  EXPECT_EQ(Output("02.wav").size(), 44 + kBlock) << "one block read after the silence";
}

// A front end that asks for a stop while its worker thread is still there, as the window
// does until it has heard of the thread's end, may ask just after the run has ended. That
// late request belongs to no run: the next run must go to its end all the same.
TEST(StopRace, AStopAskedAsARunEndsNeverCutsTheNextRunShort) {
  TemporaryFolder folder;
  const std::string input = folder / "short.wav";
  WavBuilder(kMono16k).Tone(4 * kBlock).Silence(20 * kBlock).Tone(4 * kBlock).WriteTo(input);
  SplitJob job;
  job.InputPath = input;
  job.Kind = RunKind::Analyze;
  job.MinTrackSeconds = 0;
  RunControl control;
  for (int round = 0; round < 1000; ++round) {
    RecordingReporter stopped;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      RunSplitJob(job, stopped, control);
      finished.store(true);
    });
    while (!finished.load()) {
      control.RequestStop();
    }
    worker.join();

    RecordingReporter next;
    ASSERT_EQ(RunSplitJob(job, next, control), RunOutcome::Completed) << "round " << round;
    ASSERT_FALSE(control.IsStopRequested());
  }
}

}  // namespace
}  // namespace varnolt::wavesplit
