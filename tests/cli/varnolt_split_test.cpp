// varnolt-split as a user runs it: arguments, exit status, what goes to stdout and stderr,
// Ctrl+C, and track files that other audio tools read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wav_builder.h"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::HaveTool;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::TemporaryFolder;
using testing::ToolOutput;
using testing::WavBuilder;
using testing::WavFormat;

using Result = testing::ProgramResult;

class VarnoltSplitTest : public ::testing::Test {
 protected:
  // Every name directly in folderPath, including hidden ones starting with '.', which later tests
  // use to spot unfinished files. std::filesystem::directory_iterator throws when the folder
  // cannot be opened, so a check on a folder the run never made fails with an exception rather
  // than passing as empty.
  std::set<std::string> Files(const std::string& folderPath) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folderPath)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Writes input as 8 kHz 16-bit mono: 40, 35 and 45 s tones separated by 1 s of silence. With
  // --min 30 each song is a track, and the track names use Night, the input's name up to its
  // hyphen.
  void WriteThreeSongs() const {
    WavBuilder(WavFormat{8000, 1, 16})
        .ToneSeconds(40)
        .SilenceSeconds(1)
        .ToneSeconds(35)
        .SilenceSeconds(1)
        .ToneSeconds(45)
        .WriteTo(input);
  }

  // Declared first, so that command, input and output, initialized in declaration order, can be
  // built from it.
  TemporaryFolder folder;
  testing::ProgramRunner command{VARNOLT_SPLIT_PATH, folder};
  std::string input = folder / "Night-side B.wav";
  std::string output = folder / "tracks";
};

TEST_F(VarnoltSplitTest, UsageErrorsExitTwoWithOneLine) {
  // One name of 1048576 bytes plus its newline: one byte past 1 MiB, the smallest file the size
  // check must refuse.
  const std::string bigNames = folder / "big.txt";
  testing::WriteFileText(bigNames, std::string(1024 * 1024, 'n') + "\n");
  const std::string folderPath = folder.Path().string();
  // In the -- case option parsing stops at --, so x and --min=5 are both operands, and analyze,
  // which takes one INPUT, refuses them. /dev/zero and the test folder both exist, yet neither is
  // a regular file.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{}, "varnolt-split: no command given. Try 'varnolt-split --help'.\n"},
      {{"cut", "x"}, "varnolt-split: unknown command 'cut'. Try 'varnolt-split --help'.\n"},
      {{"analyze"}, "varnolt-split: 'analyze' takes INPUT. Try 'varnolt-split --help'.\n"},
      {{"split", "in.wav"},
       "varnolt-split: 'split' takes INPUT OUTPUT_FOLDER. Try 'varnolt-split --help'.\n"},
      {{"analyze", "x", "--fast"},
       "varnolt-split: unknown option '--fast'. Try 'varnolt-split --help'.\n"},
      {{"analyze", "x", "--min"},
       "varnolt-split: option '--min' needs a value. Try 'varnolt-split --help'.\n"},
      {{"analyze", "x", "--names", "n.txt"},
       "varnolt-split: '--names' goes with 'split'. Try 'varnolt-split --help'.\n"},
      {{"analyze", "x", "--silence", "61"},
       "varnolt-split: '--silence' takes a number of seconds from 1 to 60, such as 3, not '61'. "
       "Try 'varnolt-split --help'.\n"},
      {{"analyze", "x", "--silence=abc"},
       "varnolt-split: '--silence' takes a number of seconds from 1 to 60, such as 3, not 'abc'. "
       "Try 'varnolt-split --help'.\n"},
      {{"analyze", "x", "--silence=5s"},
       "varnolt-split: '--silence' takes a number of seconds from 1 to 60, such as 3, not '5s'. "
       "Try 'varnolt-split --help'.\n"},
      {{"analyze", "x", "--min", "0"},
       "varnolt-split: '--min' takes a number of seconds above 0, such as 30, not '0'. Try "
       "'varnolt-split --help'.\n"},
      {{"analyze", "x", "--min", "1:30"},
       "varnolt-split: '--min' takes a number of seconds above 0, such as 30, not '1:30'. Try "
       "'varnolt-split --help'.\n"},
      {{"analyze", "x", "--min", ""},
       "varnolt-split: '--min' takes a number of seconds above 0, such as 30, not ''. Try "
       "'varnolt-split --help'.\n"},
      {{"analyze", "--", "x", "--min=5"},
       "varnolt-split: 'analyze' takes INPUT. Try 'varnolt-split --help'.\n"},
      {{"split", "x", "out", "--names", "/nonexistent/names.txt"},
       "varnolt-split: cannot read the names file '/nonexistent/names.txt'. Try 'varnolt-split "
       "--help'.\n"},
      {{"split", "x", "out", "--names", folderPath},
       "varnolt-split: the names file '" + folderPath +
           "' is not a regular file. Try 'varnolt-split --help'.\n"},
      {{"split", "x", "out", "--names", "/dev/zero"},
       "varnolt-split: the names file '/dev/zero' is not a regular file. Try 'varnolt-split "
       "--help'.\n"},
      {{"split", "x", "out", "--names", bigNames},
       "varnolt-split: the names file '" + bigNames +
           "' is larger than 1 MiB. Try 'varnolt-split --help'.\n"},
  };
  // Every usage error exits 2, writes exactly one line to stderr and nothing to stdout.
  for (const auto& c : cases) {
    const Result result = command.Run(c.arguments);
    EXPECT_EQ(result.exitStatus, 2) << c.error;
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(VarnoltSplitTest, VersionAndHelp) {
  const Result version = command.Run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "varnolt-split 1.02\n");
  const Result help = command.Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // rfind with position 0 can only match at the start, so this checks that the help text begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: varnolt-split analyze INPUT", 0), 0u);
}

TEST_F(VarnoltSplitTest, AnalyzePrintsOnlyTheListOnStdout) {
  WriteThreeSongs();
  // Only the track list goes to stdout, so it can be piped; the counts go to stderr.
  const Result result = command.Run({"analyze", input, "--silence", "3", "--min", "30"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            "01  Night - Track [0.40]\n02  Night - Track [0.35]\n03  Night - Track [0.45]\n");
  EXPECT_EQ(result.err,
            "4 files processed.\nInput file analyzed, 3 separate track(s) were found.\n");
}

TEST_F(VarnoltSplitTest, SplitNamesTracksFromTheNamesFile) {
  WriteThreeSongs();
  // The same names with LF and with CRLF line ends must give the same files: the CR is dropped and
  // the spaces around "Second song" are trimmed. The folder is removed first so each pass starts
  // empty.
  for (const char* lineEnd : {"\n", "\r\n"}) {
    fs::remove_all(output);
    std::ofstream(folder / "names.txt", std::ios::binary)
        << "Opening" << lineEnd << "  Second song  " << lineEnd;
    const Result result =
        command.Run({"split", input, output + "/", "--min=30", "--names", folder / "names.txt"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "3 files processed.\nWave split operation complete. 3 file(s) were written.\n");
    EXPECT_EQ(Files(output), (std::set<std::string>{"Opening.wav", "Second song.wav", "03.wav"}));
  }
}

TEST_F(VarnoltSplitTest, FailedRunsAndForeignFilesExitOne) {
  const Result missing = command.Run({"analyze", folder / "absent.wav"});
  EXPECT_EQ(missing.exitStatus, 1);
  // A failed run prints the status line followed by one varnolt-split line naming the path and the
  // reason.
  EXPECT_EQ(missing.err, "Operation failed: File not found @ 2\nvarnolt-split: cannot read '" +
                             folder / "absent.wav" + "': there is no such file\n");

  std::ofstream(folder / "notes.txt") << "not a sound file at all";
  const Result foreign = command.Run({"split", folder / "notes.txt", output});
  EXPECT_EQ(foreign.exitStatus, 1);
  EXPECT_EQ(foreign.err, "The specified file is not a valid sound file\n");
  // Nothing is written for a file that is not a sound file. Files needs the output folder to
  // exist, so this also requires the run to have left one behind.
  EXPECT_TRUE(Files(output).empty());
}

// What a user sees on the terminal after a mistake: the run's own text, then one line
// naming the file or folder and the reason. Paths are as typed, relative to the folder.
TEST_F(VarnoltSplitTest, MistakesAreNamedWithTheirFileAndReason) {
  // Each build is 2 s of tone, 1 s of silence and 2 s of tone at 16000 bytes a second: 80000 bytes
  // of audio. cut.wav's header claims 160000, so 80000 bytes (5.0 s) are missing, as the warning
  // case expects.
  const auto songs = [] {
    return WavBuilder(WavFormat{8000, 1, 16}).ToneSeconds(2).SilenceSeconds(1).ToneSeconds(2);
  };
  songs().WriteTo(folder / "album.wav");
  songs().WriteTo(folder / "-intro.wav");
  songs().DataSizeField(160000).WriteTo(folder / "cut.wav");  // the header promises 10 s
  // Three seconds each at 0x90, 0x80 and 0x70. There is no zero byte anywhere, so digital-silence
  // detection finds nothing.
  std::vector<std::uint8_t> eightBit(8000 * 3, 0x90);
  eightBit.insert(eightBit.end(), 8000 * 3, 0x80);  // the centre value: 8-bit silence
  eightBit.insert(eightBit.end(), 8000 * 3, 0x70);
  WavBuilder(WavFormat{8000, 1, 8}).Append(eightBit).WriteTo(folder / "eight.wav");
  testing::WriteFileText(folder / "notes.txt", "not a folder");
  testing::WriteFileBytes(folder / "empty.wav", {});
  // A folder named 02.wav stands where track 2's file would go.
  fs::create_directories(folder / "busy/02.wav");

  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string out;
    std::string err;
  } cases[] = {
      {{"split", "out1", "album.wav"},  // the two paths swapped
       1,
       "",
       "Operation failed: Path not found @ 1\n"
       "varnolt-split: cannot write 'album.wav/01.wav': 'album.wav' is a file, not a folder\n"},
      {{"split", "album.wav", "notes.txt/a/b"},
       1,
       "",
       "Operation failed: Path not found @ 1\n"
       "varnolt-split: cannot create the folder 'notes.txt/a/b': 'notes.txt' is a file, not a "
       "folder\n"},
      {{"split", "album.wav", "busy", "--min", "1"},
       1,
       "",
       "Operation failed: Permission denied @ 7\n"
       "varnolt-split: cannot write 'busy/02.wav': a folder of that name is in the way\n"},
      {{"analyze", "busy"},
       1,
       "",
       "Operation failed: Permission denied @ 2\n"
       "varnolt-split: cannot read 'busy': it is a folder, not a file\n"},
      {{"analyze", "empty.wav"},
       1,
       "",
       "Operation failed: Bad file name or number @ 2\n"
       "varnolt-split: cannot read 'empty.wav': the file is empty\n"},
      {{"analyze", "nowhere/album.wav"},
       1,
       "",
       "Operation failed: Path not found @ 2\n"
       "varnolt-split: cannot read 'nowhere/album.wav': the folder 'nowhere' does not exist\n"},
      {{"analyze", "--min", "1", "--", "-intro.wav"},
       0,
       "01   - Track [0.02]\n02   - Track [0.02]\n",
       "3 files processed.\nInput file analyzed, 2 separate track(s) were found.\n"},
      {{"analyze", "cut.wav", "--min", "1"},
       0,
       "01  cut - Track [0.02]\n02  cut - Track [0.02]\n",
       "varnolt-split: warning: 'cut.wav' is shorter than its header says: 80000 bytes of audio "
       "data (5.0 s) are missing\n"
       "3 files processed.\nInput file analyzed, 2 separate track(s) were found.\n"},
      {{"analyze", "eight.wav", "--min", "1"},
       0,
       "",
       "1 files processed.\nInput file analyzed, No tracks were found.\n"
       "No digital silence was found: a track ends at 1024 zero bytes in a row, and there is no "
       "zero byte at all. In an 8-bit file silence is the centre value 0x80, not a zero byte; "
       "try --threshold auto, which measures the level of its quiet stretches.\n"},
  };
  // The hook passed to Run switches to the test folder, so the relative paths in the cases name
  // the files made above.
  const auto inFolder = [this] { (void)chdir(folder.Path().c_str()); };
  for (const auto& c : cases) {
    // Labels each failure with the case's second argument, which in most cases is the input.
    SCOPED_TRACE(c.arguments[1]);
    const Result result = command.Run(c.arguments, inFolder);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // out1 is the input in the swapped case; the run must not have created it as a folder either.
  EXPECT_FALSE(fs::exists(folder / "out1")) << "nothing is made for a mistake";
  // The attempt to make notes.txt/a/b left the file standing in that path unchanged.
  EXPECT_EQ(ReadFileText(folder / "notes.txt"), "not a folder");
}

// The output folder is made with every folder above it that is missing.
TEST_F(VarnoltSplitTest, OutputFolderIsMadeWithItsParents) {
  WriteThreeSongs();
  // Both a and b are missing below output, and the split makes them.
  const Result result = command.Run({"split", input, output + "/a/b", "--min", "30"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(Files(output + "/a/b"), (std::set<std::string>{"01.wav", "02.wav", "03.wav"}));
}

// Reads the child's /proc status, which is Linux only, and tests the SIGINT bit of the SigCgt
// mask: the hexadecimal set of signals with a handler installed, where signal n is bit n − 1.
// Returns false when the file or the line cannot be read, for example once the child has exited.
bool CatchesInterrupt(pid_t child) {
  std::ifstream status("/proc/" + std::to_string(child) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The mask begins after the 7 characters of "SigCgt:", and stoull skips the whitespace before
    // its digits.
    if (line.rfind("SigCgt:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
    }
  }
  return false;
}

TEST_F(VarnoltSplitTest, InterruptStopsTheRunLikeTheStopButton) {
  {  // 256 MB of one long song: long enough to be interrupted in the middle.
    WavBuilder header(WavFormat{44100, 2, 16});
    // 256 << 20 bytes is 256 MiB. The header's data size states it, and the loop below writes 256
    // chunks of 1 MiB.
    const std::uint32_t size = 256u << 20;
    header.DataSizeField(size);
    auto bytes = header.Bytes();
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // 0x11 bytes are never zero, so the whole file is one song with no digital silence.
    const std::vector<char> chunk(1 << 20, 0x11);
    for (std::size_t written = 0; written < size; written += chunk.size()) {
      file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  const pid_t child = command.Start({"split", input, output});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the program has installed a SIGINT handler, polling every 50 µs for up to 10 s.
  // Signalling earlier would meet the default action and end the process without its cancellation
  // text.
  while (!CatchesInterrupt(child) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  kill(child, SIGINT);
  const Result result = command.Finish(child);

  // 130 is 128 + SIGINT (2).
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_EQ(result.err, "0 files processed.\nWave split operation cancelled. File(s) written: 0\n");
  // Files needs output to exist, so the run must leave the folder, with the unfinished track
  // removed.
  EXPECT_TRUE(Files(output).empty()) << "the unfinished first track is deleted";
}

// A file already at a track's name, and the input itself, survive every run that does
// not write a complete track over them.
TEST_F(VarnoltSplitTest, FilesAtTrackNamesAndTheInputSurviveFailingRuns) {
  const std::string earlier = "an earlier recording";
  const std::string tracks = folder / "k";
  // Three seconds of tone, four of silence and three of tone at 8 kHz 16-bit mono: two 3 s songs.
  // With --min 4 neither is long enough; with --min 1 both are.
  const auto writeSongs = [](const std::string& path) {
    WavBuilder(WavFormat{8000, 1, 16})
        .ToneSeconds(3)
        .SilenceSeconds(4)
        .ToneSeconds(3)
        .WriteTo(path);
  };
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void()> arrange;
    int exitStatus;
    std::string lastLine;
  } cases[] = {
      {"input name mistyped",
       {"split", folder / "typo.wav", tracks},
       [] {},
       1,
       "Operation failed: File not found @ 2"},
      {"input is no sound file",
       {"split", input, tracks},
       [&] { testing::WriteFileText(input, "no sound here"); },
       1,
       "The specified file is not a valid sound file"},
      {"input without silence",
       {"split", input, tracks, "--min", "1"},
       [&] {
         WavBuilder(WavFormat{8000, 1, 16}).ToneSeconds(5).WriteTo(input);
       },
       0,
       "Wave split operation complete. No files were written."},
      {"first track too short",
       {"split", input, tracks, "--min", "4"},
       [] {},
       0,
       "Wave split operation complete. No files were written."},
      {"re-split of 01.wav into its own folder",
       {"split", tracks + "/01.wav", tracks, "--min", "1"},
       [&] { writeSongs(tracks + "/01.wav"); },
       1,
       "Operation failed: Track would replace the input @ 1"},
      {"second name is the input's",
       {"split", tracks + "/album.wav", tracks, "--min", "1", "--names", folder / "n.txt"},
       [&] {
         writeSongs(tracks + "/album.wav");
         testing::WriteFileText(folder / "n.txt", "x\nalbum\n");
       },
       1,
       "Operation failed: Track would replace the input @ 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh tracks folder holding an earlier 01.wav, plus a two-song
    // input. arrange then changes what the case needs, such as replacing input or writing the file
    // that becomes the input.
    fs::remove_all(tracks);
    fs::create_directory(tracks);
    writeSongs(input);
    testing::WriteFileText(tracks + "/01.wav", earlier);
    c.arrange();
    // Every case gives its input as the second argument. Its bytes before the run are compared
    // with those after.
    const std::string inputPath = c.arguments[1];
    const auto inputBefore = ReadFileBytes(inputPath);

    const Result result = command.Run(c.arguments);

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // The run's last text; a run that wrote nothing says why in one more line.
    EXPECT_NE(result.err.find(c.lastLine + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFileBytes(inputPath), inputBefore) << "the input is untouched";
    // In the re-split case 01.wav is the input itself, overwritten by arrange, so the earlier text
    // is not there to check; the input check covers that file instead.
    if (inputPath != tracks + "/01.wav") {
      EXPECT_EQ(ReadFileText(tracks + "/01.wav"), earlier);
    }
    // A name beginning with '.' would be an unfinished file that the run left behind.
    for (const auto& name : Files(tracks)) {
      EXPECT_NE(name.front(), '.') << "no unfinished file is left behind";
    }
  }
}

// True when the file is a track as the run finishes it: the 44-byte header of the inputs
// these tests write, with both sizes matching the file's length.
bool IsCompleteTrack(const fs::path& path) {
  // Checks the canonical layout: RIFF at 0, WAVE at 8 and data at 36. The RIFF size at offset 4
  // must equal the file length less 8, and the data size at 40 the length less 44. For a 40 s 8
  // kHz 16-bit mono track of 640044 bytes these are 640036 and 640000. A file of 44 bytes or fewer
  // holds no audio and counts as incomplete.
  const auto bytes = ReadFileBytes(path);
  // Copies the four bytes in host order, which matches the little-endian WAV fields on a
  // little-endian machine.
  const auto read32 = [&](std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  };
  return bytes.size() > 44 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "WAVE", 4) == 0 &&
         std::memcmp(bytes.data() + 36, "data", 4) == 0 && read32(4) == bytes.size() - 8 &&
         read32(40) == bytes.size() - 44;
}

// Every file below a folder, links listed as links, with its contents (a link's target).
std::map<std::string, std::string> Tree(const std::string& root) {
  // Keys are paths relative to root, and folders get a trailing "/" and an empty value.
  // recursive_directory_iterator does not follow folder links by default, so a link is recorded by
  // its target and nothing beyond it is listed. Comparing two trees catches any entry added,
  // removed, changed or relinked.
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      tree[name] = ReadFileText(it->path());
    } else {
      tree[name + "/"] = "";
    }
  }
  return tree;
}

// A name with a "/" lies below the output folder unless it begins with "/"; no name leads
// out of it, and no track replaces one the run kept. The working folder and the files
// beside the output folder stay as they were whatever the names.
TEST_F(VarnoltSplitTest, TrackNamesStayInTheOutputFolderAndNeverRepeat) {
  WriteThreeSongs();
  // The run starts in work with ../tracks as its output, which from work is folder/tracks, the
  // same output. Names must therefore be resolved against the output folder and never against the
  // working folder.
  const std::string work = folder / "work";
  const std::string outside = folder / "outside";
  const std::string absolute = folder / "elsewhere";
  // Track 1 is 40 s of 8 kHz 16-bit mono, 40 × 16000 = 640000 bytes, after the 44-byte header:
  // 640044.
  const std::size_t firstTrackBytes = 44 + 40 * 16000;
  // In the link cases arrange puts a folder link to outside inside output, and a name through it
  // is refused even though outside exists. The absolute case expects Two in elsewhere rather than
  // below output. The repeated Same is caught at track 2, and the spaces around the third Same are
  // trimmed. A link Other.wav to Same.wav names track 1's file, so it counts as a repeat.
  const struct {
    const char* name;
    std::string names;
    std::function<void()> arrange;
    int exitStatus;
    std::string lastLine;
    std::set<std::string> tracks;  // the files below the output folder afterwards
  } cases[] = {
      {"folders in names are created below the output folder",
       "AC/DC - Live\nsub/deeper/Song\nPlain\n",
       [] {},
       0,
       "Wave split operation complete. 3 file(s) were written.",
       {"AC/", "AC/DC - Live.wav", "sub/", "sub/deeper/", "sub/deeper/Song.wav", "Plain.wav"}},
      {"a .. step as the first name",
       "../escape\n",
       [] {},
       1,
       "Operation failed: Track name leaves the output folder @ 1",
       {}},
      {"a .. step that would come back",
       "First\nsub/../../outside/x\n",
       [] {},
       1,
       "Operation failed: Track name leaves the output folder @ 7",
       {"First.wav"}},
      {"a link inside the output folder pointing out",
       "First\nlink/x\n",
       [&] { fs::create_directory_symlink(outside, output + "/link"); },
       1,
       "Operation failed: Track name leaves the output folder @ 7",
       {"First.wav", "link"}},
      {"a link's folder below a link pointing out",
       "link/new/x\n",
       [&] { fs::create_directory_symlink(outside, output + "/link"); },
       1,
       "Operation failed: Track name leaves the output folder @ 1",
       {"link"}},
      {"absolute names are paths of their own",
       "One\n" + absolute + "/Two\n",
       [&] { fs::create_directory(absolute); },
       0,
       "Wave split operation complete. 3 file(s) were written.",
       {"One.wav", "03.wav"}},
      {"the same name three times",
       "Same\nSame\n  Same  \n",
       [] {},
       1,
       "Operation failed: Track name used twice @ 7",
       {"Same.wav"}},
      {"a name that is a link to an earlier track's file",
       "Same\nOther\n",
       [&] { fs::create_symlink("Same.wav", output + "/Other.wav"); },
       1,
       "Operation failed: Track name used twice @ 7",
       {"Same.wav", "Other.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rebuilds work, outside and output and removes elsewhere, so no case sees what an
    // earlier one left.
    for (const auto& path : {work, outside, output, absolute}) {
      fs::remove_all(path);
    }
    fs::create_directories(work + "/sub");  // a folder the old rule would have written into
    testing::WriteFileText(work + "/Plain.wav", "the working folder's own file");
    fs::create_directory(outside);
    testing::WriteFileText(outside + "/x.wav", "a file beside the output folder");
    fs::create_directory(output);
    c.arrange();
    testing::WriteFileText(folder / "names.txt", c.names);
    // The trees are captured after arrange, so the changes it made are part of the baseline.
    const auto workBefore = Tree(work);
    const auto outsideBefore = Tree(outside);

    const Result result =
        command.Run({"split", input, "../tracks", "--min", "30", "--names", folder / "names.txt"},
                    [&] { (void)!chdir(work.c_str()); });

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // A failure's status line comes last but for the line that names the track's file.
    const std::string ending =
        c.exitStatus == 0 ? c.lastLine + "\n" : c.lastLine + "\nvarnolt-split: cannot write '";
    EXPECT_NE(result.err.find(ending), std::string::npos) << result.err;
    // Tree lists folders and links too, so its keys describe every entry below output.
    std::set<std::string> tracks;
    for (const auto& [name, contents] : Tree(output)) {
      tracks.insert(name);
    }
    EXPECT_EQ(tracks, c.tracks);
    EXPECT_EQ(Tree(work), workBefore);
    EXPECT_EQ(Tree(outside), outsideBefore);
    // Same.wav keeps track 1's full size, which shows no later track replaced it.
    if (c.tracks.contains("Same.wav")) {
      EXPECT_EQ(fs::file_size(output + "/Same.wav"), firstTrackBytes) << "track 1 stays";
    }
    // elsewhere is removed at the top of every case and created only by the absolute case's
    // arrange. There, Two.wav must be a finished track.
    if (c.exitStatus == 0 && fs::exists(absolute)) {
      EXPECT_TRUE(IsCompleteTrack(absolute + "/Two.wav"));
    }
  }
}

// Sets both the soft and the hard RLIMIT_FSIZE, so the process cannot raise it again. The 100000
// bytes used below is less than one 2 s song of 352800 bytes, so the first track cannot be
// finished.
void LimitFileSize(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Makes a pipe, closes its read end and moves the write end onto stderr. Every write to stderr
// then meets a pipe with no reader, which POSIX reports with SIGPIPE or EPIPE. If pipe fails,
// stderr is left as it was.
void StandardErrorToClosedPipe() {
  int ends[2];
  if (pipe(ends) == 0) {
    close(ends[0]);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
  }
}

// Songs of 0x11 bytes, never zero, are separated by gaps of 176400 zero bytes, 1 s at 44.1 kHz
// 16-bit stereo, so each gap is a long run of digital silence. The header's data size is kSongs ×
// (kSongBytes + kGapBytes), matching what SetUp writes.
class LongRecordingTest : public VarnoltSplitTest {
 protected:
  static constexpr std::size_t kSongBytes = 2 * 176400;  // 2 s of 44.1 kHz 16-bit stereo
  static constexpr std::size_t kGapBytes = 176400;
  static constexpr std::size_t kSongs = 360;  // about 127 MB

  // Runs before each test of this fixture and writes a fresh input once the base fixture's folder
  // exists.
  void SetUp() override {
    WavBuilder header(WavFormat{44100, 2, 16});
    header.DataSizeField(static_cast<std::uint32_t>(kSongs * (kSongBytes + kGapBytes)));
    const auto bytes = header.Bytes();
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::vector<char> song(kSongBytes, 0x11);
    const std::vector<char> gap(kGapBytes, 0);
    for (std::size_t i = 0; i < kSongs; ++i) {
      file.write(song.data(), static_cast<std::streamsize>(song.size()));
      file.write(gap.data(), static_cast<std::streamsize>(gap.size()));
    }
  }

  // Starts a split and holds it still (SIGSTOP) once its first track is complete.
  pid_t StartAndHoldAfterFirstTrack() {
    // A track's own name appears only once the track is complete, so the loop waits for 01.wav,
    // polling every 100 µs for up to 20 s. SIGSTOP cannot be caught, so the child halts wherever
    // it is.
    const pid_t child = command.Start({"split", input, output, "--min", "1"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(output + "/01.wav") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    kill(child, SIGSTOP);
    return child;
  }
};

// However a split ends, every file under a track's name is a complete track; only a run
// killed outright may leave its hidden unfinished file behind.
TEST_F(LongRecordingTest, SignalsAndLimitsLeaveOnlyCompleteTracks) {
  const struct {
    const char* name;
    int signal;  // sent once the first track is complete; 0 for none
    std::function<void()> inChild;
    int exitStatus;
    std::string lastLine;  // "" when none can be shown
  } cases[] = {
      {"SIGTERM", SIGTERM, {}, 128 + SIGTERM, "Wave split operation cancelled. File(s) written: "},
      {"SIGHUP", SIGHUP, {}, 128 + SIGHUP, "Wave split operation cancelled. File(s) written: "},
      {"SIGKILL", SIGKILL, {}, 128 + SIGKILL, ""},
      {"file-size limit", 0, [] { LimitFileSize(100000); }, 1,
       "Operation failed: Disk full @ 4\nvarnolt-split: cannot write '" + output +
           "/01.wav': the file would grow past the largest size allowed"},
      {"file-size limit, stderr a closed pipe", 0,
       [] {
         LimitFileSize(100000);
         StandardErrorToClosedPipe();
       },
       1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(output);
    Result result;
    if (c.signal != 0) {
      const pid_t child = StartAndHoldAfterFirstTrack();
      // The signal sent to the held child stays pending; SIGCONT then lets it run, and the signal
      // is delivered. SIGKILL ends the child even while it is stopped.
      kill(child, c.signal);
      kill(child, SIGCONT);
      result = command.Finish(child);
    } else {
      // The hook applies the file-size limit, or the limit and the closed pipe, and the run is
      // left to fail on its own.
      result = command.Run({"split", input, output, "--min", "1"}, c.inChild);
    }

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    std::size_t tracks = 0;
    for (const auto& name : Files(output)) {
      // A hidden file is an unfinished track. It is allowed only when SIGKILL gave the run no
      // chance to remove it.
      if (name.front() == '.') {
        EXPECT_EQ(c.signal, SIGKILL) << name << " is left behind";
      } else {
        EXPECT_TRUE(IsCompleteTrack(output + "/" + name)) << name;
        ++tracks;
      }
    }
    // Only the cancelled cases end with ": ", which the run follows with the number of tracks
    // written.
    if (c.lastLine.ends_with(": ")) {
      // A stop keeps the track it interrupts when that is long enough, and then names it.
      const std::string lastTrack =
          output + "/" + (tracks < 10 ? "0" : "") + std::to_string(tracks) + ".wav";
      // A full track is the 44-byte header plus one 2 s song, 352844 bytes; anything smaller was
      // cut by the stop.
      const bool cutShort = fs::file_size(lastTrack) < 44 + kSongBytes;
      const std::string stopped = c.lastLine + std::to_string(tracks) + "\n";
      const std::string note = "varnolt-split: '" + lastTrack +
                               "' is cut short: the run stopped in the middle of its track\n";
      EXPECT_TRUE(result.err.ends_with(cutShort ? stopped + note : stopped)) << result.err;
      // 01.wav was complete before the signal, so at least one track remains.
      EXPECT_GE(tracks, 1u);
    } else if (!c.lastLine.empty()) {
      EXPECT_TRUE(result.err.ends_with(c.lastLine + "\n")) << result.err;
    }
  }
}

// An input cut short while the run reads it fails the run: it is no early end of the data.
TEST_F(LongRecordingTest, InputCutShortDuringTheRunIsInputPastEnd) {
  const pid_t child = StartAndHoldAfterFirstTrack();
  // Truncates the input halfway into song 101, after 100 songs with their gaps, while the held run
  // has not yet read that far. The run is continued only afterwards, so the file shrinks under it
  // mid-read.
  fs::resize_file(input, 44 + 100 * (kSongBytes + kGapBytes) + kSongBytes / 2);
  kill(child, SIGCONT);
  const Result result = command.Finish(child);

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.err.ends_with(
      "Operation failed: Input past end @ 3\nvarnolt-split: cannot read '" + input +
      "': the file ended early: it was cut short or replaced while it was read\n"))
      << result.err;
  const auto files = Files(output);
  EXPECT_EQ(files.size(), 100u) << "the tracks before the cut, not the one it cut short";
  for (const auto& name : files) {
    EXPECT_TRUE(IsCompleteTrack(output + "/" + name)) << name;
  }
}

// What a run prints must arrive: the track list of an analysis is its result, and status
// texts must never land anywhere else.
TEST_F(VarnoltSplitTest, OutputThatCannotBeWrittenFailsTheRun) {
  WriteThreeSongs();
  // /dev/full accepts no data: every write there fails with ENOSPC, so the track list cannot be
  // delivered.
  const auto toFullDevice = [] {
    const int device = open("/dev/full", O_WRONLY);
    dup2(device, STDOUT_FILENO);
    close(device);
  };
  const Result full = command.Run({"analyze", input}, toFullDevice);
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_TRUE(full.err.ends_with(
      "varnolt-split: cannot write to standard output: No space left on device\n"))
      << full.err;

  // With stdout closed, writes to it fail with EBADF.
  const Result closed = command.Run({"analyze", input}, [] { close(STDOUT_FILENO); });
  EXPECT_EQ(closed.exitStatus, 1);
  EXPECT_TRUE(
      closed.err.ends_with("varnolt-split: cannot write to standard output: Bad file descriptor\n"))
      << closed.err;

  // With stderr closed, the first track file would otherwise take its number and the
  // status texts would be written into it.
  const Result quiet =
      command.Run({"split", input, output, "--min", "30"}, [] { close(STDERR_FILENO); });
  // The run still exits 1 because its status text cannot be written. Yet the three tracks are
  // complete and hold no status text.
  EXPECT_EQ(quiet.exitStatus, 1);
  EXPECT_EQ(Files(output), (std::set<std::string>{"01.wav", "02.wav", "03.wav"}));
  for (const auto& name : Files(output)) {
    EXPECT_TRUE(IsCompleteTrack(output + "/" + name)) << name;
    EXPECT_EQ(ReadFileText(output + "/" + name).find("files processed"), std::string::npos);
  }
}

// Files written by other tools (sox: the common 44-byte header; ffmpeg: a LIST chunk
// before the data) split into tracks that sox reads back with the right format and length.
class OtherToolsTest : public VarnoltSplitTest {
 protected:
  // Each track file's header: 44 bytes, or 80 when it keeps room for an RF64 ds64 chunk.
  void ExpectTracksReadBack(std::size_t tracks, std::size_t headerBytes = 44) {
    // Splits input with --min 1 and checks each track with soxi: 44.1 kHz, 2 channels and 16 bits.
    // The sample count must equal the audio bytes after headerBytes divided by 4, the size of one
    // stereo 16-bit frame, and the length must be within 0.05 s of the 2 s songs.
    const Result result = command.Run({"split", input, output, "--min", "1"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(Files(output).size(), tracks);
    for (const auto& name : Files(output)) {
      const std::string path = output + "/" + name;
      SCOPED_TRACE(name);
      EXPECT_EQ(ToolOutput({"soxi", "-r", path}), "44100");
      EXPECT_EQ(ToolOutput({"soxi", "-c", path}), "2");
      EXPECT_EQ(ToolOutput({"soxi", "-b", path}), "16");
      EXPECT_EQ(std::stoull(ToolOutput({"soxi", "-s", path})),
                (fs::file_size(path) - headerBytes) / 4);
      EXPECT_NEAR(std::stod(ToolOutput({"soxi", "-D", path})), 2.0, 0.05);
    }
  }
};

TEST_F(OtherToolsTest, SoxRecording) {
  if (!HaveTool("sox")) {
    GTEST_SKIP() << "sox is not installed";
  }
  const std::string tone = folder / "tone.wav";
  const std::string gap = folder / "gap.wav";
  // -D turns off sox's dithering, and trim 0 1 on the null input gives 1 s of silence. Three tones
  // with two gaps make three tracks.
  ASSERT_EQ(
      std::system(("sox -D -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 && " +
                   "sox -D -n -r 44100 -c 2 -b 16 '" + gap + "' trim 0 1 && " + "sox -D '" + tone +
                   "' '" + gap + "' '" + tone + "' '" + gap + "' '" + tone + "' '" + input + "'")
                      .c_str()),
      0);
  ExpectTracksReadBack(3);
}

TEST_F(OtherToolsTest, FfmpegRecording) {
  if (!HaveTool("ffmpeg")) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  // Two mono sines are resampled to 44.1 kHz and copied to both channels, then joined around 1 s
  // of stereo silence and stored as 16-bit PCM, giving two tracks.
  ASSERT_EQ(
      std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=2' "
                   "-f lavfi -i 'anullsrc=r=44100:cl=stereo:d=1' "
                   "-f lavfi -i 'sine=frequency=550:duration=2' -filter_complex "
                   "'[0]aresample=44100,pan=stereo|c0=c0|c1=c0[a];"
                   "[2]aresample=44100,pan=stereo|c0=c0|c1=c0[b];[a][1][b]concat=n=3:v=0:a=1' "
                   "-c:a pcm_s16le '" +
                   input + "'")
                      .c_str()),
      0);
  // Makes sure the input really has a LIST chunk, so the walk past chunks before the data is
  // exercised.
  ASSERT_NE(ReadFileText(input).find("LIST"), std::string::npos) << "ffmpeg writes a LIST chunk";
  ExpectTracksReadBack(2);
}

// An RF64 recording, as ffmpeg writes one past 4 GiB, splits like any WAV file.
TEST_F(OtherToolsTest, FfmpegRf64Recording) {
  if (!HaveTool("ffmpeg") || !HaveTool("sox")) {
    GTEST_SKIP() << "ffmpeg or sox is not installed";
  }
  // -rf64 always makes ffmpeg write an RF64 header even for this small file, and the tracks are
  // then expected with 80-byte headers.
  ASSERT_EQ(
      std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:duration=2' "
                   "-f lavfi -i 'anullsrc=r=44100:cl=stereo:d=1' "
                   "-f lavfi -i 'sine=frequency=550:duration=2' -filter_complex "
                   "'[0]aresample=44100,pan=stereo|c0=c0|c1=c0[a];"
                   "[2]aresample=44100,pan=stereo|c0=c0|c1=c0[b];[a][1][b]concat=n=3:v=0:a=1' "
                   "-c:a pcm_s16le -rf64 always '" +
                   input + "'")
                      .c_str()),
      0);
  ASSERT_EQ(ReadFileText(input).substr(0, 4), "RF64");
  ExpectTracksReadBack(2, 80);
}

// The audio of a WAV file's "data" chunk, found by walking its chunks.
std::vector<std::uint8_t> DataChunkOf(const std::vector<std::uint8_t>& file) {
  // Walks chunks from byte 12, past the RIFF header. Each chunk has a 4-character id, a 4-byte
  // size and a payload padded to an even length, so a 5-byte chunk advances 8 + 5 + 1 = 14 bytes.
  // A data size past the end of the file is cut at the end, and with no data chunk the result is
  // empty.
  for (std::size_t at = 12; at + 8 <= file.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    const auto payload = static_cast<std::ptrdiff_t>(at + 8);
    if (std::memcmp(file.data() + at, "data", 4) == 0) {
      const auto end = std::min<std::size_t>(file.size(), at + 8 + size);
      return {file.begin() + payload, file.begin() + static_cast<std::ptrdiff_t>(end)};
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// Recordings converted by sox, where every sample's low byte is zero (24-bit and float
// from 16-bit material) and a song whose right channel starts before its left: the track
// after the silence holds the song's frames exactly, from its first frame with sound.
TEST_F(OtherToolsTest, TracksAfterASilenceKeepSoxFramesWhole) {
  if (!HaveTool("sox")) {
    GTEST_SKIP() << "sox is not installed";
  }
  const std::string tone = folder / "tone.wav";
  const std::string gap = folder / "gap.wav";
  const std::string late = folder / "late.wav";
  // late is the tone with its first channel delayed by 0.001 s, about 44 frames, and its second
  // not delayed, so the right channel sounds before the left.
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 && " +
                         "sox -D -n -r 44100 -c 2 -b 16 '" + gap + "' trim 0 1 && " + "sox -D '" +
                         tone + "' '" + late + "' delay 0.001 0")
                            .c_str()),
            0);
  const struct {
    const char* name;
    const char* conversion;  // sox output options
    std::size_t frameBytes;
  } cases[] = {
      {"16-bit stereo, left starts after right", "-b 16", 4},
      {"24-bit stereo from 16-bit", "-b 24", 6},
      {"32-bit float stereo from 16-bit", "-e floating-point -b 32", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string song = folder / "song.wav";
    fs::remove_all(output);
    // input is tone, gap and late in the case's format. song is late alone in the same format, the
    // reference for track 2.
    ASSERT_EQ(
        std::system(("sox -D '" + tone + "' '" + gap + "' '" + late + "' " + c.conversion + " '" +
                     input + "' && sox -D '" + late + "' " + c.conversion + " '" + song + "'")
                        .c_str()),
        0);
    // Drops leading frames whose bytes are all zero, the frames before either channel sounds. The
    // track must begin at the first frame with any nonzero byte, even when only the right channel
    // has one.
    auto expected = DataChunkOf(ReadFileBytes(song));
    while (expected.size() >= c.frameBytes &&
           std::all_of(expected.begin(),
                       expected.begin() + static_cast<std::ptrdiff_t>(c.frameBytes),
                       [](std::uint8_t byte) { return byte == 0; })) {
      expected.erase(expected.begin(),
                     expected.begin() + static_cast<std::ptrdiff_t>(c.frameBytes));
    }

    const Result result = command.Run({"split", input, output, "--min", "1"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(Files(output), (std::set<std::string>{"01.wav", "02.wav"}));
    const auto track = DataChunkOf(ReadFileBytes(output + "/02.wav"));
    // Checks equal size first, then compares frame by frame so that a mismatch reports its frame
    // index.
    ASSERT_EQ(track.size(), expected.size());
    for (std::size_t at = 0; at < track.size(); at += c.frameBytes) {
      ASSERT_TRUE(std::equal(track.begin() + static_cast<std::ptrdiff_t>(at),
                             track.begin() + static_cast<std::ptrdiff_t>(at + c.frameBytes),
                             expected.begin() + static_cast<std::ptrdiff_t>(at)))
          << "frame " << at / c.frameBytes;
    }
  }
}

}  // namespace
}  // namespace varnolt
