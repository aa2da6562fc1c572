// The outputs of `analyze --format`: exact texts for a small run, the cue sheet as real cue
// readers read it, the JSON as Python's parser reads it; and the names list's rules.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/names_list.h"
#include "cli/no_track_hint.h"
#include "cli/options.h"
#include "cli/span_formats.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::cli {
namespace {

using testing::ReadFileText;
using testing::TemporaryFolder;
using testing::WriteFileText;
using wavesplit::MakeSpanRecord;

// 44100 frames a second × 2 channels × 2 bytes = 176400; a CD frame (1/75 s) is then 176400 / 75 =
// 2352 bytes.
constexpr std::uint32_t kByteRate = 176400;  // 44.1 kHz 16-bit stereo

// CueTime counts whole minutes, seconds and frames. 41 s plus 37 × 2352 bytes gives "00:41:37",
// and one byte less drops to frame 36. Minutes go past 59: 3725 s is 62 min 5 s.
TEST(CueTime, SeventyFiveFramesASecondRoundedDown) {
  const struct {
    std::uint64_t byte;
    const char* time;
  } cases[] = {
      {0, "00:00:00"},
      {2351, "00:00:00"},  // a CD frame is 2352 bytes of this format
      {2352, "00:00:01"},
      {kByteRate * 41 + 2352 * 37, "00:41:37"},
      {kByteRate * 41 + 2352 * 37 - 1, "00:41:36"},
      {std::uint64_t{kByteRate} * 3725, "62:05:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CueTime(c.byte, kByteRate), c.time) << c.byte;
  }
}

// Tracks 1 and 2 kept with a short stretch discarded between them, as a run reports them.
std::string RunThrough(SpanFormat format,
                       const std::string& secondName = "02  Night - Track [0.30]") {
  SpanListWriter writer(format, "Night");
  // The fields are path, sample rate, channels, bits, block align, byte rate and data bytes, in
  // the order the JSON prints them.
  writer.InputRead({"/music/Night-side B.wav", 44100, 2, 16, 4, kByteRate, 17640000});
  auto first = MakeSpanRecord(1, 0, kByteRate * 40, 4, kByteRate);
  first.Kept = true;
  first.Name = "01  Night - Track [0.40]";
  writer.SpanClosed(first);
  // This span is never marked Kept, so it is left out of the TSV and cue lists and shows only as
  // "discarded": 1 in the JSON counts.
  auto shortOne = MakeSpanRecord(2, kByteRate * 44, kByteRate * 45, 4, kByteRate);
  writer.SpanClosed(shortOne);
  // The second track starts 4 × 1001 bytes after 49 s. With a block align of 4 that is frame 44100
  // × 49 + 1001 = 2161901, which is 49.022698 s and cue time 00:49:01 (4004 / 2352 rounds down to
  // 1).
  auto second =
      MakeSpanRecord(2, kByteRate * 49 + 4 * 1001, kByteRate * 79 + 4 * 1001, 4, kByteRate);
  second.Kept = true;
  second.Name = secondName;
  writer.SpanClosed(second);
  // Finish hands back the text and an error string; every format of this run must give an empty
  // error.
  const auto output = writer.Finish();
  EXPECT_EQ(output.Error, "");
  return output.Text;
}

// Each expected text is compared as a whole. The cue FILE line names the input without its folder,
// and TITLE uses the name given to the writer.
TEST(SpanListWriter, EachFormatOfASmallRun) {
  const struct {
    SpanFormat format;
    const char* text;
  } cases[] = {
      {SpanFormat::Tsv,
       "number\tname\tstart_frame\tend_frame\tstart_seconds\tend_seconds\tlength_seconds\n"
       "1\t01  Night - Track [0.40]\t0\t1764000\t0.000000\t40.000000\t40.000000\n"
       "2\t02  Night - Track [0.30]\t2161901\t3484901\t49.022698\t79.022698\t30.000000\n"},
      {SpanFormat::Cue,
       "TITLE \"Night\"\n"
       "FILE \"Night-side B.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n"
       "    TITLE \"01  Night - Track [0.40]\"\n"
       "    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n"
       "    TITLE \"02  Night - Track [0.30]\"\n"
       "    INDEX 01 00:49:01\n"},
      {SpanFormat::Json,
       "{\n"
       "  \"input\": {\"path\": \"/music/Night-side B.wav\", \"sample_rate\": 44100, "
       "\"channels\": 2, \"bits_per_sample\": 16, \"block_align\": 4, \"byte_rate\": 176400, "
       "\"data_bytes\": 17640000},\n"
       "  \"tracks\": [\n"
       "    {\"number\": 1, \"name\": \"01  Night - Track [0.40]\", \"start_frame\": 0, "
       "\"end_frame\": 1764000, \"start_seconds\": 0.000000, \"end_seconds\": 40.000000, "
       "\"length_frames\": 1764000, \"length_seconds\": 40.000000},\n"
       "    {\"number\": 2, \"name\": \"02  Night - Track [0.30]\", \"start_frame\": 2161901, "
       "\"end_frame\": 3484901, \"start_seconds\": 49.022698, \"end_seconds\": 79.022698, "
       "\"length_frames\": 1323000, \"length_seconds\": 30.000000}\n"
       "  ],\n"
       "  \"counts\": {\"tracks\": 2, \"discarded\": 1}\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunThrough(c.format), c.text);
  }
}

// With no track at all, the JSON still closes its empty "tracks" array and its counts.
TEST(SpanListWriter, NoTracksStillMakesAWholeDocument) {
  SpanListWriter json(SpanFormat::Json, "x");
  json.InputRead({"x.wav", 8000, 1, 8, 1, 8000, 0});
  EXPECT_NE(json.Finish().Text.find("\"tracks\": [],\n  \"counts\": {\"tracks\": 0"),
            std::string::npos);
  // A TSV writer that never saw InputRead still prints the header row. Finish is called twice
  // here, and both calls must give that same one-line text.
  SpanListWriter tsv(SpanFormat::Tsv, "x");
  EXPECT_EQ(tsv.Finish().Text.find('\n'), tsv.Finish().Text.size() - 1) << "the header row only";
}

TEST(SpanListWriter, CueSheetOfMoreThan99TracksIsRefused) {
  SpanListWriter cue(SpanFormat::Cue, "x");
  cue.InputRead({"x.wav", 8000, 1, 8, 1, 8000, 0});
  // Cue track numbers have two digits, so 100 kept spans, even zero-length ones, make Finish
  // refuse with an error that gives the count.
  for (std::int64_t number = 1; number <= 100; ++number) {
    auto span = MakeSpanRecord(number, 0, 0, 1, 8000);
    span.Kept = true;
    cue.SpanClosed(span);
  }
  EXPECT_EQ(cue.Finish().Error, "a cue sheet holds at most 99 tracks; this analysis found 100");
}

// The command runs through the shell with stdout and stderr both sent to outputPath. It must exit
// with 0, and the file's text is returned.
std::string RunTool(const std::string& command, const std::string& outputPath) {
  EXPECT_EQ(std::system((command + " > '" + outputPath + "' 2>&1").c_str()), 0) << command;
  return ReadFileText(outputPath);
}

// A TITLE with a double quote and a tab is written so that a cue reader still parses it; cueprint
// shows the quotes as apostrophes and the tab as a space.
TEST(SpanListWriter, CueSheetReadByCueTools) {
  TemporaryFolder folder;
  const std::string cue = folder / "side.cue";
  WriteFileText(cue, RunThrough(SpanFormat::Cue, "02  Say \"hi\"\tnow"));
  // cuebreakpoints prints where each track after the first begins, as m:ss.ff.
  EXPECT_EQ(RunTool("cuebreakpoints '" + cue + "'", folder / "points.txt"), "0:49.01\n");
  const std::string titles =
      RunTool("cueprint -d '%T\\n' -t '%n|%t\\n' '" + cue + "'", folder / "titles.txt");
  EXPECT_EQ(titles, "Night\n1|01  Night - Track [0.40]\n2|02  Say 'hi' now\n");
}

// The writer must produce JSON that Python's strict UTF-8 reading accepts. The invalid byte \xff
// comes back as U+FFFD, "é" stays as it is, and the quote, backslash and \x01 are escaped.
TEST(SpanListWriter, JsonReadByPython) {
  TemporaryFolder folder;
  const std::string json = folder / "side.json";
  // A name that is not UTF-8, with quotes, a backslash and a control character.
  WriteFileText(json, RunThrough(SpanFormat::Json, "02  \xff\"q\"\\\x01\xc3\xa9"));
  // json.tool's output is not checked: the call only has to exit 0, which it does only if the
  // whole document parses.
  RunTool("python3 -m json.tool '" + json + "'", folder / "pretty.txt");
  const std::string name = RunTool(
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
      "print(ascii(d['tracks'][1]['name']), d['counts']['tracks'], d['input']['block_align'])\" '" +
          json + "'",
      folder / "name.txt");
  EXPECT_EQ(name, "'02  \\ufffd\"q\"\\\\\\x01\\xe9' 2 4\n");
}

TEST(ParseListFormat, KnownNamesOnly) {
  EXPECT_EQ(ParseListFormat("cue"), ListFormat::Cue);
  EXPECT_EQ(ParseListFormat("json"), ListFormat::Json);
  EXPECT_FALSE(ParseListFormat("JSON"));
  EXPECT_FALSE(ParseListFormat(""));
}

// ReadNamesList drops a UTF-8 byte order mark and normalises line ends as NamesTextFromFile does.
// For a real path, -1 is passed as the descriptor.
TEST(ReadNamesList, ByteOrderMarkStandardInputAndRefusals) {
  TemporaryFolder folder;
  const std::string withMark = folder / "names.txt";
  WriteFileText(withMark, "\xEF\xBB\xBFIntro\r\nSong\n");
  EXPECT_EQ(ReadNamesList(withMark, -1).Text, "Intro\r\nSong");

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The list is written and the write end closed on another thread, so the read of "-" from
  // pipeEnds[0] sees the end of input and returns.
  std::thread feeder([&] {
    const std::string list = "\xEF\xBB\xBFOne\nTwo\n";
    EXPECT_EQ(write(pipeEnds[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
    close(pipeEnds[1]);
  });
  const auto fromPipe = ReadNamesList("-", pipeEnds[0]);
  feeder.join();
  close(pipeEnds[0]);
  EXPECT_EQ(fromPipe.Text, "One\r\nTwo");

  // The limit is kMaxNamesFileBytes, 1 MiB by the error text: one byte more is refused, and
  // exactly that many bytes is accepted.
  const std::string big = folder / "big.txt";
  WriteFileText(big, std::string(kMaxNamesFileBytes + 1, 'n'));
  const struct {
    std::string path;
    std::string error;
  } refusals[] = {
      {folder.Path().string(),
       "the names file '" + folder.Path().string() + "' is not a regular file"},
      {folder / "missing.txt", "cannot read the names file '" + (folder / "missing.txt") + "'"},
      {big, "the names file '" + big + "' is larger than 1 MiB"},
  };
  // A folder, a missing file and a file over the limit each give no text and a message naming the
  // path.
  for (const auto& c : refusals) {
    const auto list = ReadNamesList(c.path, -1);
    EXPECT_FALSE(list.Text);
    EXPECT_EQ(list.Error, c.error);
  }
  WriteFileText(big, std::string(kMaxNamesFileBytes, 'n'));
  EXPECT_TRUE(ReadNamesList(big, -1).Text) << "exactly 1 MiB is accepted";
}

TEST(NoTrackHint, SaysHowNearTheRecordingCame) {
  const struct {
    NoTrackFacts facts;
    const char* hint;
  } cases[] = {
      {{std::nullopt, 3, 30, 2, 12.44, 0, 0, std::nullopt},
       "2 silence(s) were found, but no track ending at one lasted the minimum of 30 s (the "
       "longest lasted 12.4 s; see --min)."},
      {{std::nullopt, 3, 30, 0, 0, 612, 0, std::nullopt},
       "No digital silence was found: a track ends at 1024 zero bytes in a row, and the longest "
       "run of zero bytes here is 612. For a recording from tape or record, try --threshold auto, "
       "which measures the level of its quiet stretches."},
      {{std::nullopt, 3, 30, 0, 0, 0, 0, std::nullopt},
       "No digital silence was found: a track ends at 1024 zero bytes in a row, and there is no "
       "zero byte at all. For a recording from tape or record, try --threshold auto, which "
       "measures the level of its quiet stretches."},
      {{-50.0, 3, 30, 0, 0, 0, 0.4123, -41.26},
       "No quiet stretch was found: a track ends at 3 s at or below -50.0 dBFS, and the longest "
       "here lasts 0.41 s; the quietest 3 s reach -41.3 dBFS."},
      {{-60.0, 4, 30, 0, 0, 0, 0, std::nullopt},
       "No quiet stretch was found: a track ends at 4 s at or below -60.0 dBFS, and the longest "
       "here lasts 0.00 s; the recording is shorter than 4 s."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoTrackHint(c.facts), c.hint);
  }
}

}  // namespace
}  // namespace varnolt::cli
