#pragma once

// The one line on standard error that says why a run found no track, so that a recording
// without digital silence (a tape or record transfer) does not just end with "No tracks
// were found." and exit status 0.

#include <cstdint>
#include <optional>
#include <string>

namespace varnolt::cli {

struct NoTrackFacts {
  std::optional<double> ThresholdDb;
  std::int64_t SilenceSeconds = 0;
  std::int64_t MinTrackSeconds = 0;
  // What the run saw: silences that closed a track, and the longest track they closed.
  std::int64_t SilencesFound = 0;
  double LongestClosedSeconds = 0;
  // From the survey made when no silence was found.
  std::uint64_t LongestZeroRunBytes = 0;
  double LongestQuietSeconds = 0;
  std::optional<double> QuietestDb;  // the quietest stretch of the silence length
  std::uint16_t BitsPerSample = 0;   // from the header; 8-bit silence is 0x80, not zero
};

std::string NoTrackHint(const NoTrackFacts& facts);

// Fills in the survey's part of the facts by reading the input once more: the longest run
// of zero bytes, or with a threshold the longest and the quietest quiet stretch. Leaves
// them as they are when the input cannot be read or measured (the run has said why).
void SurveyInput(const std::string& inputPath, NoTrackFacts& facts);

}  // namespace varnolt::cli
