// varnolt-split --threshold auto on recordings made by sox: three songs at about -14 dBFS
// with pink-noise gaps at noise floors from -72 to -42 dBFS, 16- and 24-bit, with the
// things that trip a fixed level (a soft passage 17 dB above the floor, a short quiet
// passage inside a song, a fade-out, a hum under the noise); a digital album; and a
// recording with no quiet stretch at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temporary_folder.h"

namespace varnolt {
namespace {

using testing::TemporaryFolder;

using Result = testing::ProgramResult;

// The songs begin at these seconds in every recording made here.
constexpr double kSongStarts[] = {0.0, 6.5, 17.5};
constexpr double kStartTolerance = 0.25;

class MeasuredLevelTest : public ::testing::Test {
 protected:
  Result Run(const std::vector<std::string>& arguments) const { return split.Run(arguments); }

  void Sox(const std::string& arguments) const {
    const std::string command = "cd '" + folder.Path().string() + "' && sox " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Song 1 (4 s) fades out; song 2 (8.5 s) holds a soft passage of 2.5 s 17 dB above the
  // floor; song 3 (5 s) holds a second of the gap's noise. The gaps of 2.5 s are pink
  // noise, with a 50 Hz hum under it when asked, whose peaks reach floorDb.
  std::string MakeSide(int floorDb, int bits, bool hum, bool digitalGaps = false) const {
    // A digital album is made without dither, whose noise would fill its silences.
    const std::string make =
        std::string(digitalGaps ? "-D " : "") + "-n -r 44100 -c 2 -b " + std::to_string(bits) + " ";
    const std::string floor = std::to_string(floorDb);
    const std::string soft = std::to_string(floorDb + 17);
    Sox(make + "song1.wav synth 4 sine 440 gain -n -14 fade t 0 4 1.5");
    Sox(make + "loud.wav synth 3 sine 330 gain -n -14");
    Sox(make + "soft.wav synth 2.5 sine 330 gain -n " + soft);
    Sox(make + "song3a.wav synth 2 sine 550 gain -n -14");
    Sox(make + "song3b.wav synth 2 sine 550 gain -n -14");
    if (digitalGaps) {
      Sox(make + "gap.wav trim 0 2.5");
      Sox(make + "inside.wav trim 0 1");
    } else {
      const std::string noise =
          hum ? "synth 2.5 pinknoise synth 2.5 sine mix 50" : "synth 2.5 pinknoise";
      Sox(make + "gap.wav " + noise + " gain -n " + floor);
      Sox("gap.wav inside.wav trim 0 1");
    }
    const std::string side = "side-" + floor + "-" + std::to_string(bits) + ".wav";
    Sox(std::string(digitalGaps ? "-D " : "") +
        "song1.wav gap.wav loud.wav soft.wav loud.wav gap.wav song3a.wav inside.wav song3b.wav " +
        side);
    return folder / side;
  }

  // The start seconds of the tracks in a json analysis.
  std::vector<double> Starts(const std::string& json) const {
    std::vector<double> starts;
    const std::string key = "\"start_seconds\": ";
    for (auto at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
      starts.push_back(std::stod(json.substr(at + key.size())));
    }
    return starts;
  }

  void ExpectTheSongs(const std::string& side, const std::string& label) const {
    const Result result = Run({"analyze", side, "--threshold", "auto", "--silence", "2", "--min",
                               "2", "--format", "json"});
    ASSERT_EQ(result.exitStatus, 0) << label << result.err;
    const std::vector<double> starts = Starts(result.out);
    ASSERT_EQ(starts.size(), std::size(kSongStarts)) << label << result.out;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      EXPECT_NEAR(starts[i], kSongStarts[i], kStartTolerance) << label << " track " << i + 1;
    }
    EXPECT_EQ(result.err.find("Measured level: silence is at or below "), 0u)
        << label << result.err;
  }

  TemporaryFolder folder;
  testing::ProgramRunner split{VARNOLT_SPLIT_PATH, folder};
};

TEST_F(MeasuredLevelTest, FindsTheSongsAtEveryNoiseFloor) {
  const struct {
    int floorDb;
    int bits;
    bool hum;
  } cases[] = {{-72, 16, false}, {-60, 24, true}, {-50, 16, true}, {-42, 24, false}};
  for (const auto& c : cases) {
    const std::string side = MakeSide(c.floorDb, c.bits, c.hum);
    const std::string label =
        "floor " + std::to_string(c.floorDb) + ", " + std::to_string(c.bits) + "-bit: ";
    ExpectTheSongs(side, label);
    // The line names the floor it measured, within a few dB of the noise's peaks, and a
    // level between the floor and the soft passage.
    const Result text =
        Run({"analyze", side, "--threshold", "auto", "--silence", "2", "--min", "2"});
    const std::string floorText = "; the noise floor is ";
    const auto at = text.err.find(floorText);
    ASSERT_NE(at, std::string::npos) << label << text.err;
    const double floor = std::stod(text.err.substr(at + floorText.size()));
    const double level = std::stod(text.err.substr(text.err.find("below ") + 6));
    EXPECT_NEAR(floor, c.floorDb, 3.0) << label;
    EXPECT_GT(level, floor) << label;
    EXPECT_LT(level, c.floorDb + 15) << label;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 3) << label << text.out;
  }
}

TEST_F(MeasuredLevelTest, AFixedLevelFailsWhereTheMeasuredOneFindsTheSongs) {
  // -50 cuts the record side at its soft passage (-55 dBFS) and finds nothing on the tape.
  const Result record = Run(
      {"analyze", MakeSide(-72, 16, false), "--threshold", "-50", "--silence", "2", "--min", "2"});
  EXPECT_EQ(std::count(record.out.begin(), record.out.end(), '\n'), 4) << record.out;
  const Result tape = Run(
      {"analyze", MakeSide(-42, 16, false), "--threshold", "-50", "--silence", "2", "--min", "2"});
  EXPECT_EQ(tape.out, "");
}

TEST_F(MeasuredLevelTest, SplitWritesTheSongs) {
  const std::string side = MakeSide(-60, 16, true);
  const std::string tracks = folder / "tracks";
  const Result result =
      Run({"split", side, tracks, "--threshold", "auto", "--silence", "2", "--min", "2"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("3 file(s) were written."), std::string::npos) << result.err;
  for (const char* name : {"/01.wav", "/02.wav", "/03.wav"}) {
    EXPECT_TRUE(std::filesystem::exists(tracks + name)) << name;
  }
}

TEST_F(MeasuredLevelTest, DigitalAlbumIsSplitAtItsDigitalSilence) {
  ExpectTheSongs(MakeSide(-60, 16, false, true), "digital album: ");
  const Result json = Run({"analyze", folder / "side--60-16.wav", "--threshold", "auto",
                           "--silence", "2", "--min", "2", "--format", "json"});
  EXPECT_NE(json.out.find("\"measured_level\": {\"silence_db\": -200.0, \"floor_db\": null}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.err.find("the noise floor is digital zero."), std::string::npos) << json.err;
}

TEST_F(MeasuredLevelTest, NoQuietStretchFindsNothingAndSaysSoOnce) {
  Sox("-n -r 44100 -c 2 -b 16 live.wav synth 12 pinknoise gain -n -14");
  const Result result =
      Run({"analyze", folder / "live.wav", "--threshold", "auto", "--silence", "2", "--min", "2"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.find(
                "Measured level: no quiet stretch of 2 s was found; the quietest 2 s reach -"),
            0u)
      << result.err;
  EXPECT_NE(result.err.find("less than 20 dB below the loudest sample (-1"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("No quiet stretch was found"), std::string::npos) << "said once";

  Sox("-n -r 8000 -c 1 -b 16 short.wav synth 1 sine 440");
  const Result shortOne = Run({"analyze", folder / "short.wav", "--threshold", "auto"});
  EXPECT_NE(shortOne.err.find("Measured level: no quiet stretch of 3 s was found; the recording is "
                              "shorter than 3 s.\n"),
            std::string::npos)
      << shortOne.err;
}

TEST_F(MeasuredLevelTest, AnInputThatCannotBeMeasuredIsReportedByTheRun) {
  const Result missing = Run({"analyze", folder / "missing.wav", "--threshold", "auto"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err.find("Measured level"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("Operation failed"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace varnolt
