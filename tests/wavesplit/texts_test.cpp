// Names, titles, durations and the seconds answers: pure text rules.

#include <gtest/gtest.h>

#include "wavesplit/seconds_input.h"
#include "wavesplit/track_names.h"

namespace varnolt::wavesplit {
namespace {

// Milliseconds are cut to whole seconds: 999 gives 0.00, and 245499 gives 245 s, that is 4 min 5
// s, or 4.05. From 3600000 an hours field leads, so 3725000 is 1 h 2 min 5 s, or 1.02.05.
TEST(FormatDuration, MinutesSecondsAndHours) {
  const struct {
    std::int64_t milliseconds;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {999, "0.00"},
      {59'999, "0.59"},
      {60'000, "1.00"},
      {245'499, "4.05"},
      {247'000, "4.07"},
      {3'599'999, "59.59"},
      {3'600'000, "1.00.00"},
      {3'725'000, "1.02.05"},
      {36'000'000, "10.00.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.milliseconds), c.text) << c.milliseconds;
  }
}

// Numbers of three digits are kept whole, not cut to two.
TEST(TwoDigitNumber, PadsBelowTenOnly) {
  EXPECT_EQ(TwoDigitNumber(0), "00");
  EXPECT_EQ(TwoDigitNumber(7), "07");
  EXPECT_EQ(TwoDigitNumber(99), "99");
  EXPECT_EQ(TwoDigitNumber(100), "100");
}

// The title is the file name after the last / or \, cut at its first - or . and trimmed. Dots in
// folder names do not count, and a name that starts with a dot gives an empty title.
TEST(BaseTitle, TakesFileNameUpToFirstDashOrDot) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/music/Live at Home-side A.wav", "Live at Home"},
      {"C:\\Music\\Live at Home-side A.wav", "Live at Home"},
      {"  padded  .wav", "padded"},
      {"/music/no separators", "no separators"},
      {"/music/.hidden.wav", ""},
      {"/music/dir.with.dots/take 1.wav", "take 1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseTitle(c.path), c.title) << c.path;
  }
}

TEST(TrackListLine, NumberTitleAndDuration) {
  // Two spaces follow the number, so an empty title leaves three spaces before the dash.
  EXPECT_EQ(TrackListLine(3, "Live at Home", 247'000), "03  Live at Home - Track [4.07]\r\n");
  EXPECT_EQ(TrackListLine(100, "", 0), "100   - Track [0.00]\r\n");
}

// The number picks a line from the names, which are split only on CR LF; an empty or absent line
// falls back to the two-digit number. Names are trimmed, get .wav unless they already end in wav
// in any case, and a name starting with / replaces the output folder.
TEST(TrackFileName, NamesFromLinesOrNumbers) {
  const struct {
    const char* names;
    std::int64_t number;
    const char* path;
  } cases[] = {
      {"", 1, "/out/01.wav"},
      {"Intro\r\nSong", 1, "/out/Intro.wav"},
      {"Intro\r\nSong", 2, "/out/Song.wav"},
      {"Intro\r\nSong", 3, "/out/03.wav"},
      {"  My Song.WAV  ", 1, "/out/My Song.WAV"},
      {"Live.mp3", 1, "/out/Live.mp3.wav"},
      {"wav", 1, "/out/wav"},
      {"/elsewhere/x", 1, "/elsewhere/x.wav"},
      {"AC/DC - Live", 1, "/out/AC/DC - Live.wav"},  // a "/" inside a name stays below
      {"../up", 1, "/out/../up.wav"},                // refused by the writer, not here
      {"A\r\n\r\nC", 2, "/out/02.wav"},
      {"lone\nLF", 1, "/out/lone\nLF.wav"},  // only CR LF separates lines
      {"01  Side - Track [4.07]", 1, "/out/01  Side - Track [4.07].wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrackFileName(c.names, "/out", c.number), c.path) << c.names << " #" << c.number;
  }
}

// Only the leading number is read, so 5x gives 5 and 1e1 gives 10. The range 1 to 60 is checked
// before rounding, so 60.4 is refused; halves round to even, so 2.5 gives 2 and 3.5 gives 4.
TEST(SecondsAnswers, SilenceRangeAndRounding) {
  const struct {
    const char* answer;
    bool accepted;
    std::int64_t seconds;
  } cases[] = {
      {"1", true, 1},  {"60", true, 60}, {"0", false, 0},   {"61", false, 0},   {"1.", true, 1},
      {"5x", true, 5}, {"x5", false, 0}, {"  7", true, 7},  {"2.5", true, 2},   {"3.5", true, 4},
      {"", false, 0},  {"-3", false, 0}, {"1e1", true, 10}, {"60.4", false, 0},
  };
  for (const auto& c : cases) {
    const SecondsAnswer answer = ReadSilenceAnswer(c.answer);
    EXPECT_EQ(answer.Accepted, c.accepted) << c.answer;
    if (c.accepted) {
      EXPECT_EQ(answer.Seconds, c.seconds) << c.answer;
    }
  }
  EXPECT_EQ(ReadSilenceAnswer("61").Message,
            "The value, '61' is not a valid amount of seconds. Please enter a number between 1 "
            "and 60.");
}

// With halves rounding to even, .5 gives 0 seconds and .9 gives 1; no upper limit applies, as
// 1e300 shows.
TEST(SecondsAnswers, MinimumAboveZeroRoundsHalvesToEven) {
  EXPECT_FALSE(ReadMinTrackAnswer("0").Accepted);
  EXPECT_FALSE(ReadMinTrackAnswer("-1").Accepted);
  EXPECT_EQ(ReadMinTrackAnswer("-1").Message,
            "The value, '-1' is not a valid amount of seconds. Please enter at least 1 second.");
  EXPECT_EQ(ReadMinTrackAnswer(".5").Seconds, 0);
  EXPECT_EQ(ReadMinTrackAnswer(".9").Seconds, 1);
  EXPECT_EQ(ReadMinTrackAnswer("99").Seconds, 99);
  EXPECT_TRUE(ReadMinTrackAnswer("1e300").Accepted);  // huge, but a number above 0
}

}  // namespace
}  // namespace varnolt::wavesplit
