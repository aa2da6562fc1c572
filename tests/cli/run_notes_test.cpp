// The lines varnolt-split adds about the input and the files a run leaves.

#include "cli/run_notes.h"

#include <gtest/gtest.h>

namespace varnolt::cli {
namespace {

// A note is made only for a kept track that no silence closed and whose EndByte falls short of
// DataBytes: 600 of 1000 is noted, but 1000 of 1000 is not.
TEST(CutShortNote, NamesOnlyAKeptTrackTheStopInterrupted) {
  wavesplit::InputDescription input;
  input.DataBytes = 1000;
  const struct {
    const char* name;
    bool kept;
    bool closedBySilence;
    std::uint64_t endByte;
    bool noted;
  } cases[] = {
      {"kept, stopped before the data ended", true, false, 600, true},
      {"kept, ran to the end of the data", true, false, 1000, false},
      {"too short, dropped", false, false, 600, false},
      {"closed by a silence before the stop", true, true, 600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the four fields this test varies are set; the others keep their defaults.
    wavesplit::TrackSpanRecord span;
    span.Name = "tracks/04.wav";
    span.Kept = c.kept;
    span.ClosedBySilence = c.closedBySilence;
    span.EndByte = c.endByte;
    const auto note = CutShortNote(span, input);
    ASSERT_EQ(note.has_value(), c.noted);
    if (note) {
      EXPECT_EQ(*note,
                "varnolt-split: 'tracks/04.wav' is cut short: the run stopped in the middle of "
                "its track");
    }
  }
}

// Equal byte counts give no warning. The header's extra 441000 bytes at 176400 bytes a second give
// 441000 / 176400 = 2.5 s.
TEST(ShortInputWarning, OnlyWhenTheHeaderPromisesMore) {
  wavesplit::InputDescription input;
  input.Path = "side.wav";
  input.ByteRate = 176400;
  input.DataBytes = 1000000;
  input.HeaderDataBytes = 1000000;
  EXPECT_FALSE(ShortInputWarning(input));
  input.HeaderDataBytes = 1000000 + 441000;
  EXPECT_EQ(ShortInputWarning(input),
            "varnolt-split: warning: 'side.wav' is shorter than its header says: 441000 bytes of "
            "audio data (2.5 s) are missing");
}

}  // namespace
}  // namespace varnolt::cli
