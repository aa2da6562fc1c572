// varnolt-split with a level threshold, the analysis formats, tags and the names list on
// standard input, run as a user runs them: recordings made by sox with low-level noise
// between the songs (a transfer from tape or record) and an 8-bit recording, checked
// against the samples of the input and by other programs (cue tools, Python's JSON
// parser, ffprobe).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wav_builder.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TemporaryFolder;
using testing::WavBuilder;
using testing::WavFormat;

// Names of the entries directly inside folder, without descending, sorted so the comparison with
// an expected list does not depend on the order the file system returns them in.
// std::filesystem::directory_iterator throws when folder cannot be opened, so a run that made no
// output folder fails the test with an exception.
std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Result = testing::ProgramResult;

// The words of a command line without quotes, each an argument.
std::vector<std::string> Words(const std::string& line) {
  // Splits on any run of whitespace with stream extraction, so "analyze x --tags" gives three
  // arguments. An argument can never hold a space or be empty, and a blank line gives no arguments
  // at all.
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

// A 44.1 kHz 16-bit stereo recording: songs of 20, 25 and 20 seconds with 4 seconds of
// white noise at about -56 dBFS between them. -50 dBFS is a magnitude of 103.
constexpr int kQuietLimit16 = 103;

// Each test gets its own TemporaryFolder. The recording, the JSON and CUE files, the check script,
// the shell output and the tracks folder all live inside it.
class ThresholdTest : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& arguments,
             const std::string& standardInput = "") const {
    // standardInput becomes the program's standard input; with the default empty string the
    // program reads end of file at once.
    return split.RunWithInput(arguments, standardInput);
  }

  // Runs command through the shell with stdout and stderr both sent to shell.txt, which each call
  // overwrites, and returns that text. A non-zero exit is recorded as a test failure naming the
  // command, but the output is still returned, so a failing checker also shows its error text in
  // the comparison that follows.
  std::string Shell(const std::string& command) const {
    const std::string out = folder / "shell.txt";
    EXPECT_EQ(std::system((command + " > '" + out + "' 2>&1").c_str()), 0) << command;
    return ReadFileText(out);
  }

  // Lays out a, noise, b, noise, a: songs of 20, 25 and 20 s separated by 4 s of noise. The songs
  // therefore begin at 0, 20 + 4 = 24 and 24 + 25 + 4 = 53 seconds, and the file lasts 73 s. Each
  // sox call writes 44.1 kHz 16-bit stereo, the layout CheckedStarts assumes.
  void MakeAnalogueSide() const {
    const std::string a = folder / "a.wav";
    const std::string b = folder / "b.wav";
    const std::string noise = folder / "noise.wav";
    const std::string make = "sox -n -r 44100 -c 2 -b 16 ";
    Shell(make + "'" + a + "' synth 20 sine 440 vol 0.5 && " + make + "'" + b +
          "' synth 25 sine 660 vol 0.5 && " + make + "'" + noise +
          "' synth 4 whitenoise vol 0.001 && sox '" + a + "' '" + noise + "' '" + b + "' '" +
          noise + "' '" + a + "' '" + side + "'");
  }

  // Checks the spans of an analysis in JSON against the samples of the input: each track
  // after the first starts at a frame above the threshold that follows a quiet frame, and
  // everything between two tracks is quiet. Prints the start frames.
  std::string CheckedStarts(const std::string& json) const {
    // The script skips a 44-byte header and reads the data as little-endian 16-bit stereo, so
    // frame f is bytes 4f to 4f + 4. peak(first, last) is the largest absolute sample of either
    // channel over frames first up to but not including last, and 0 for an empty range. A failed
    // assert makes python3 exit non-zero, which Shell reports. The final print gives every track's
    // start frame, the first track's too.
    const std::string script = R"(
import json, struct, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
data = open(sys.argv[2], 'rb').read()[44:]
limit = int(sys.argv[3])
def peak(first, last):
    samples = struct.unpack('<%dh' % ((last - first) * 2), data[first * 4:last * 4])
    return max((abs(s) for s in samples), default=0)
tracks = doc['tracks']
for before, after in zip(tracks, tracks[1:]):
    start = after['start_frame']
    assert peak(start, start + 1) > limit, after
    assert peak(start - 1, start) <= limit, after
    assert peak(before['end_frame'], start) <= limit, (before, after)
    assert after['start_seconds'] == round(start / 44100, 6)
print(' '.join(str(t['start_frame']) for t in tracks))
)";
    // The script is rewritten on each call. Its arguments are the JSON file, the recording and the
    // quiet limit as an integer magnitude.
    testing::WriteFileText(folder / "check.py", script);
    return Shell("python3 '" + (folder / "check.py") + "' '" + json + "' '" + side + "' " +
                 std::to_string(kQuietLimit16));
  }

  // Members are initialized in declaration order, so folder exists before split, side and tracks
  // are built from it.
  TemporaryFolder folder;
  testing::ProgramRunner split{VARNOLT_SPLIT_PATH, folder};
  std::string side = folder / "side-a.wav";
  std::string tracks = folder / "tracks";
};

TEST_F(ThresholdTest, AnalogueSideListedWithAThresholdAndExplainedWithout) {
  MakeAnalogueSide();
  // Without --threshold only runs of zero bytes end a track, and the noise between the songs
  // leaves none long enough. No track is listed and stdout stays empty, while the exit status is
  // still 0.
  const Result digital = Run({"analyze", side, "--min", "10"});
  EXPECT_EQ(digital.exitStatus, 0);
  EXPECT_EQ(digital.out, "");
  EXPECT_NE(digital.err.find("Input file analyzed, No tracks were found.\nNo digital silence was "
                             "found: a track ends at 1024 zero bytes in a row, and the longest "
                             "run of zero bytes here is "),
            std::string::npos)
      << digital.err;
  // The run length between the checked start and end of the message is left open, since it depends
  // on the random noise sox writes.
  EXPECT_TRUE(
      digital.err.ends_with(". For a recording from tape or record, try --threshold auto, which "
                            "measures the level of its quiet stretches.\n"))
      << digital.err;

  // At -50 dBFS the noise counts as quiet and its 4 s gaps end a track, so all three songs are
  // listed. The names use side, the part of side-a before its hyphen.
  const Result text = Run({"analyze", side, "--min", "10", "--threshold", "-50"});
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.out,
            "01  side - Track [0.20]\n02  side - Track [0.25]\n03  side - Track [0.20]\n");

  const Result json =
      Run({"analyze", side, "--min", "10", "--threshold", "-50", "--format", "json"});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  testing::WriteFileText(folder / "side.json", json.out);
  // json.tool exits non-zero on malformed JSON, which Shell records as a failure. The expected
  // starts that follow are 24 × 44100 + 1 = 1058401 and 53 × 44100 + 1 = 2337301: one frame past
  // each song's zero first sample.
  Shell("python3 -m json.tool '" + (folder / "side.json") + "'");
  // The songs begin at 0, 24 and 53 seconds, each with a sample of 0 and then a rising sine.
  EXPECT_EQ(CheckedStarts(folder / "side.json"), "0 1058401 2337301\n");

  const Result cue = Run({"analyze", side, "--min", "10", "--threshold", "-50", "--format", "cue"});
  ASSERT_EQ(cue.exitStatus, 0) << cue.err;
  testing::WriteFileText(folder / "side.cue", cue.out);
  // cuebreakpoints prints each break as minutes, seconds and CUE frames of 1/75 s. 1058401 / 44100
  // = 24.00002 s lands on 0:24.00. cueprint's -d template prints the disc title and -t each
  // track's number and title, all joined with '|'.
  EXPECT_EQ(Shell("cuebreakpoints '" + (folder / "side.cue") + "'"), "0:24.00\n0:53.00\n");
  EXPECT_EQ(Shell("cueprint -d '%T|' -t '%n %t|' '" + (folder / "side.cue") + "'"),
            "side|1 01  side - Track [0.20]|2 02  side - Track [0.25]|3 03  side - Track [0.20]|");
}

TEST_F(ThresholdTest, QuietStretchShorterThanTheSilenceStaysInItsTrack) {
  MakeAnalogueSide();
  // --silence 5 asks for a quiet stretch of 5 s, longer than the 4 s noise gaps. Nothing splits,
  // and the message gives the longest stretch that was found.
  const Result result =
      Run({"analyze", side, "--min", "10", "--threshold", "-50", "--silence", "5"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("No quiet stretch was found: a track ends at 5 s at or below -50.0 "
                            "dBFS, and the longest here lasts 4.00 s"),
            std::string::npos)
      << result.err;
  // At -70 dBFS the noise itself is too loud, so no stretch is quiet. The reported level is
  // matched only up to "-5" because its later digits depend on the random noise.
  const Result tooLoud = Run({"analyze", side, "--min", "10", "--threshold", "-70"});
  EXPECT_NE(tooLoud.err.find("the longest here lasts 0.00 s; the quietest 3 s reach -5"),
            std::string::npos)
      << tooLoud.err;
}

TEST_F(ThresholdTest, EightBitSilenceIsItsCentre) {
  // 8 kHz 8-bit mono: silence is 0x80. The second and third songs begin with a few bytes
  // at the centre before their first sound.
  const std::string input = folder / "tape-8bit.wav";
  // At 8 kHz mono a frame is one byte. Song 1 is 20 × 8000 = 160000 frames and the gap 32003, so
  // song 2 starts at 160000 + 32003 = 192003 (24.000375 s) and ends 200000 frames later at 392003.
  // The 32000-frame gap then puts song 3 at 424003, ending at 584003.
  WavBuilder(WavFormat{8000, 1, 8})
      .ToneSeconds(20)
      .Append(std::vector<std::uint8_t>(4 * 8000 + 3, 0x80))
      .ToneSeconds(25)
      .Append(std::vector<std::uint8_t>(4 * 8000, 0x80))
      .ToneSeconds(20)
      .WriteTo(input);
  // The file holds no zero byte at all, so without a threshold nothing is found.
  const Result digital = Run({"analyze", input, "--min", "10"});
  EXPECT_EQ(digital.out, "") << "no zero bytes at all";
  const Result result =
      Run({"analyze", input, "--min", "10", "--threshold", "-50", "--format", "tsv"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "number\tname\tstart_frame\tend_frame\tstart_seconds\tend_seconds\tlength_seconds\n"
            "1\t01  tape - Track [0.20]\t0\t160000\t0.000000\t20.000000\t20.000000\n"
            "2\t02  tape - Track [0.25]\t192003\t392003\t24.000375\t49.000375\t25.000000\n"
            "3\t03  tape - Track [0.20]\t424003\t584003\t53.000375\t73.000375\t20.000000\n");
}

TEST_F(ThresholdTest, SplitWithTagsAndNamesFromStandardInput) {
  MakeAnalogueSide();
  // A byte-order mark before the first name, as some editors write it.
  const Result result =
      Run({"split", side, tracks, "--min", "10", "--threshold", "-50", "--tags", "--names", "-"},
          "\xef\xbb\xbfOpening\nSecond\n");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Only two names were given, so the third track keeps its number as its name. The byte-order
  // mark does not become part of Opening's file name.
  EXPECT_EQ(EntryNames(tracks), (std::vector<std::string>{"03.wav", "Opening.wav", "Second.wav"}));
  const std::string second = tracks + "/Second.wav";
  // ffprobe prints only the three requested tags. Track 2 carries its position as track and side
  // as album.
  EXPECT_EQ(Shell("ffprobe -v error -show_entries format_tags=title,track,album -of "
                  "default=noprint_wrappers=1 '" +
                  second + "'"),
            "TAG:title=Second\nTAG:track=2\nTAG:album=side\n");
  // The track holds exactly the input's frames that the analysis gives for it.
  const Result json =
      Run({"analyze", side, "--min", "10", "--threshold", "-50", "--format", "json"});
  testing::WriteFileText(folder / "side.json", json.out);
  // Reads track 2's span from the JSON. The first stoull parses span up to the space; the second
  // parses from the space on, skipping the leading blank. This gives frames = end_frame −
  // start_frame.
  const std::string span = Shell(
      "python3 -c \"import json,sys; t=json.load(open(sys.argv[1]))['tracks'][1]; "
      "print(t['start_frame'], t['end_frame'])\" '" +
      (folder / "side.json") + "'");
  const std::size_t startFrame = std::stoull(span);
  const std::size_t frames = std::stoull(span.substr(span.find(' '))) - startFrame;
  EXPECT_EQ(startFrame, 1058401u);
  // soxi -s counts samples per channel, which is the frame count.
  EXPECT_EQ(Shell("soxi -s '" + second + "'"), std::to_string(frames) + "\n");
  // Both files are taken to have 44-byte headers and 4-byte frames. Track frame 0 therefore sits
  // at byte 44 of the track, and input frame startFrame at byte 44 + startFrame × 4 of the input.
  const auto input = ReadFileBytes(side);
  const auto track = ReadFileBytes(second);
  // Keeps the std::equal that follows from reading past the track's end.
  ASSERT_GE(track.size(), 44 + frames * 4);
  EXPECT_TRUE(std::equal(track.begin() + 44, track.begin() + 44 + static_cast<long>(frames * 4),
                         input.begin() + 44 + static_cast<long>(startFrame * 4)));

  fs::remove_all(tracks);
  // Without --names the tracks are numbered. Without --tags the second track is exactly header
  // plus audio, with no tag bytes.
  ASSERT_EQ(Run({"split", side, tracks, "--min", "10", "--threshold", "-50"}).exitStatus, 0);
  EXPECT_EQ(fs::file_size(tracks + "/02.wav"), 44 + frames * 4) << "no tags without --tags";
}

TEST_F(ThresholdTest, FormatsThatCannotBeMeasuredAreRefused) {
  const struct {
    const char* name;
    std::uint16_t formatTag;
    std::uint16_t blockAlign;
    const char* error;
  } cases[] = {
      {"adpcm", 2, 4,
       "Cannot measure levels in this file: encoding 0x0002 is neither integer "
       "nor float PCM.\n"},
      {"24 in 2", 1, 2,
       "Cannot measure levels in this file: its frames of 2 bytes cannot hold 1 "
       "channel(s) of 24-bit samples.\n"},
  };
  for (const auto& c : cases) {
    // A valid 24-bit mono file whose header is then edited. In the standard 44-byte layout, byte
    // 20 is the low byte of the format tag and byte 32 the low byte of the block alignment; both
    // high bytes stay 0. Case adpcm marks the data as encoding 2, and case 24 in 2 shrinks a
    // 3-byte frame to 2 bytes.
    auto bytes = WavBuilder(WavFormat{8000, 1, 24}).ToneSeconds(2).Silence(4000).Bytes();
    bytes[20] = static_cast<std::uint8_t>(c.formatTag);
    bytes[32] = static_cast<std::uint8_t>(c.blockAlign);
    const std::string input = folder / (std::string(c.name) + ".wav");
    testing::WriteFileBytes(input, bytes);
    const Result refused = Run({"split", input, tracks, "--threshold", "-50"});
    EXPECT_EQ(refused.exitStatus, 1) << c.name;
    EXPECT_EQ(refused.err, c.error);
    // Passes when the tracks folder is missing or empty: the refusal comes before any track is
    // written.
    EXPECT_FALSE(fs::exists(tracks) && !fs::is_empty(tracks)) << c.name;
    EXPECT_EQ(Run({"analyze", input, "--min", "1"}).exitStatus, 0)
        << "without a threshold the format is not looked at";
  }
}

TEST_F(ThresholdTest, UsageErrors) {
  const struct {
    const char* arguments;
    const char* error;
  } cases[] = {
      {"analyze x --threshold abc",
       "'--threshold' takes a level in dB from -200 to 0, such as -50, or auto"},
      {"analyze x --threshold 3",
       "'--threshold' takes a level in dB from -200 to 0, such as -50, or auto"},
      {"analyze x --format xml", "'--format' takes text, tsv, json or cue"},
      {"split x out --format json", "'--format' goes with 'analyze'"},
      {"analyze x --tags", "'--tags' goes with 'split'"},
  };
  for (const auto& c : cases) {
    // Exit status 2 marks a usage error. Each message gets the program-name prefix and the help
    // hint.
    const Result result = Run(Words(c.arguments));
    EXPECT_EQ(result.exitStatus, 2) << c.arguments;
    EXPECT_EQ(result.err,
              std::string("varnolt-split: ") + c.error + ". Try 'varnolt-split --help'.\n");
  }
}

}  // namespace
}  // namespace varnolt
