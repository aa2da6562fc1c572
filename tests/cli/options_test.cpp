// The names file and the printed list: line ends in and out.

#include <gtest/gtest.h>

#include "cli/options.h"

namespace varnolt::cli {
namespace {

// NamesTextFromFile turns each LF or CRLF into CRLF and drops only the final break. So "A\r\n\r\n"
// keeps its blank line as "A\r\n", and a CR with no LF after it passes through as it is.
TEST(NamesTextFromFile, AcceptsLfAndCrLfAndDropsTheFinalBreak) {
  const struct {
    const char* file;
    const char* names;
  } cases[] = {
      {"", ""},
      {"A\nB\n", "A\r\nB"},
      {"A\r\nB\r\n", "A\r\nB"},
      {"A\n\nC", "A\r\n\r\nC"},
      {"A\r\n\r\n", "A\r\n"},
      {"lone\rCR\n", "lone\rCR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesTextFromFile(c.file), c.names) << c.file;
  }
}

// ListForOutput goes the other way: CRLF becomes LF and the last line gets an LF too. Empty text
// stays empty, with no lone newline.
TEST(ListForOutput, EveryLineEndsInLf) {
  EXPECT_EQ(ListForOutput(""), "");
  EXPECT_EQ(ListForOutput("01  A - Track [1.00]"), "01  A - Track [1.00]\n");
  EXPECT_EQ(ListForOutput("01  A\r\n02  B"), "01  A\n02  B\n");
}

// Seconds come out as whole numbers, 2.5 becoming 2 and ".5" becoming 0, and trailing slashes are
// cut from the output folder ("out//" gives "out").
TEST(ParseOptions, DefaultsRoundingAndFolderTrimming) {
  const auto parsed = ParseOptions({"split", "in.wav", "out//", "--silence", "2.5", "--min=.5"});
  ASSERT_TRUE(parsed.Parsed);
  EXPECT_EQ(parsed.Parsed->OutputFolder, "out");
  EXPECT_EQ(parsed.Parsed->SilenceSeconds, 2);
  EXPECT_EQ(parsed.Parsed->MinTrackSeconds, 0);

  // With no --silence or --min, a run waits for 3 s of silence and keeps tracks of at least 30 s.
  const auto defaults = ParseOptions({"analyze", "in.wav"});
  ASSERT_TRUE(defaults.Parsed);
  EXPECT_EQ(defaults.Parsed->SilenceSeconds, 3);
  EXPECT_EQ(defaults.Parsed->MinTrackSeconds, 30);

  // A folder of only "/" trims to the empty string.
  EXPECT_EQ(ParseOptions({"split", "in.wav", "/"}).Parsed->OutputFolder, "");
}

// Both "--name value" and "--name=value" are read.
TEST(ParseOptions, ThresholdFormatAndTags) {
  const auto parsed = ParseOptions({"analyze", "in.wav", "--threshold", "-50", "--format=cue"});
  ASSERT_TRUE(parsed.Parsed) << parsed.Error;
  EXPECT_EQ(parsed.Parsed->ThresholdDb, -50.0);
  EXPECT_EQ(parsed.Parsed->Format, ListFormat::Cue);
  // ThresholdDb is an optional that stays empty unless --threshold is given.
  EXPECT_FALSE(ParseOptions({"analyze", "in.wav"}).Parsed->ThresholdDb) << "off by default";

  const auto split = ParseOptions({"split", "in.wav", "out", "--tags", "--threshold=-6.5"});
  ASSERT_TRUE(split.Parsed) << split.Error;
  EXPECT_TRUE(split.Parsed->Tags);
  EXPECT_EQ(split.Parsed->ThresholdDb, -6.5);

  // Levels from 0 down to -200 are accepted. Anything above 0, below -200, with a unit, not
  // finite, empty or not a number is refused.
  for (const char* level : {"0", "-200", "-0.5"}) {
    EXPECT_TRUE(ParseOptions({"analyze", "in.wav", "--threshold", level}).Parsed) << level;
  }
  for (const char* level : {"", "0.1", "-200.5", "-50dB", "nan", "-inf", "x"}) {
    EXPECT_FALSE(ParseOptions({"analyze", "in.wav", "--threshold", level}).Parsed) << level;
  }
}

// The desktop program takes at most one file. "-" counts as a file, "--" ends the options so
// "-odd.wav" is a file, and help wins over a file before it but not over an unknown option before
// it.
TEST(ParseDesktopOptions, OneFileHelpVersionAndRefusals) {
  const struct {
    std::vector<std::string> arguments;
    std::optional<DesktopCommand> action;  // empty: refused
    std::optional<std::string> input;
  } cases[] = {
      {{}, DesktopCommand::Run, std::nullopt},
      {{"/rec/side a.wav"}, DesktopCommand::Run, "/rec/side a.wav"},
      {{"-"}, DesktopCommand::Run, "-"},
      {{"--", "-odd.wav"}, DesktopCommand::Run, "-odd.wav"},
      {{"a.wav", "--help"}, DesktopCommand::Help, std::nullopt},
      {{"-h"}, DesktopCommand::Help, std::nullopt},
      {{"--version"}, DesktopCommand::Version, std::nullopt},
      {{"--bogus"}, std::nullopt, std::nullopt},
      {{"-platform", "xcb"}, std::nullopt, std::nullopt},
      {{"a.wav", "b.wav"}, std::nullopt, std::nullopt},
      {{"--bogus", "--help"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = ParseDesktopOptions(c.arguments);
    // Only the first argument labels a failing case.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    if (!c.action) {
      EXPECT_FALSE(result.Parsed) << shown;
      EXPECT_FALSE(result.Error.empty()) << shown;
      // A refusal's error must fit on a single line.
      EXPECT_EQ(result.Error.find('\n'), std::string::npos) << shown;
      continue;
    }
    ASSERT_TRUE(result.Parsed) << shown << ": " << result.Error;
    EXPECT_EQ(result.Parsed->Action, *c.action) << shown;
    EXPECT_EQ(result.Parsed->InitialInput, c.input) << shown;
  }
}

}  // namespace
}  // namespace varnolt::cli
