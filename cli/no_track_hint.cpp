#include "cli/no_track_hint.h"

#include <cmath>
#include <cstdio>

#include "wavesplit/wave_format.h"

namespace varnolt::cli {
namespace {

std::string Number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Decibels(double value) {
  return std::isinf(value) ? "digital zero" : Number(value, 1) + " dBFS";
}

}  // namespace

std::string NoTrackHint(const NoTrackFacts& facts) {
  const std::string silence = std::to_string(facts.SilenceSeconds) + " s";
  if (facts.SilencesFound > 0) {
    return std::to_string(facts.SilencesFound) +
           " silence(s) were found, but no track ending at one lasted the minimum of " +
           std::to_string(facts.MinTrackSeconds) + " s (the longest lasted " +
           Number(facts.LongestClosedSeconds, 1) + " s; see --min).";
  }
  if (!facts.ThresholdDb) {
    const std::string longest =
        facts.LongestZeroRunBytes == 0
            ? "there is no zero byte at all"
            : "the longest run of zero bytes here is " + std::to_string(facts.LongestZeroRunBytes);
    return "No digital silence was found: a track ends at " +
           std::to_string(wavesplit::kBlockSize) + " zero bytes in a row, and " + longest +
           ". For a recording from tape or record, try --threshold -50.";
  }
  const std::string quietest =
      facts.QuietestDb ? "; the quietest " + silence + " reach " + Decibels(*facts.QuietestDb)
                       : "; the recording is shorter than " + silence;
  return "No quiet stretch was found: a track ends at " + silence + " at or below " +
         Number(*facts.ThresholdDb, 1) + " dBFS, and the longest here lasts " +
         Number(facts.LongestQuietSeconds, 2) + " s" + quietest + ".";
}

}  // namespace varnolt::cli
