/*
 * Runs the level measurement over the input, chooses a silence threshold from its table, and words
 * the choice as one line. That line gives either a found level with its floor, a recording too
 * short for one stretch, or a floor too close to the peak.
 */
#include "cli/measured_level.h"

#include <cmath>

namespace varnolt::cli {
namespace {

std::string Level(double decibels) {
  return wavesplit::LevelText(decibels, "dBFS");
}

}  // namespace

std::string MeasuredLevelLine(const wavesplit::LevelChoice& choice,
                              const wavesplit::LevelTable& table) {
  const std::string silence = std::to_string(table.SilenceSeconds) + " s";
  if (choice.Found) {
    return "Measured level: silence is at or below " + wavesplit::DecimalText(choice.LevelDb, 0) +
           " dBFS; the noise floor is " + Level(choice.FloorDb) + ".";
  }
  if (!choice.HasStretch) {
    return "Measured level: no quiet stretch of " + silence +
           " was found; the recording is shorter than " + silence + ".";
  }
  return "Measured level: no quiet stretch of " + silence + " was found; the quietest " + silence +
         " reach " + Level(choice.FloorDb) + ", less than " +
         wavesplit::DecimalText(wavesplit::kFloorBelowPeakDb, 0) +
         " dB below the loudest sample (" + Level(table.Decibels(table.Peak)) + ").";
}

MeasuredThreshold MeasureThreshold(const std::string& inputPath, std::int64_t silenceSeconds) {
  MeasuredThreshold result;
  const wavesplit::LevelMeasurement measured = wavesplit::MeasureLevels(inputPath, silenceSeconds);
  // An input the measurement cannot read leaves Measured false, the threshold at its lowest and
  // the line empty.
  if (!measured.Table) {
    return result;
  }
  const wavesplit::LevelChoice choice = wavesplit::ChooseLevel(*measured.Table);
  result.Measured = true;
  result.Found = choice.Found;
  if (choice.Found) {
    result.ThresholdDb = choice.LevelDb;
    // An infinite floor, as digital zero gives, leaves FloorDb empty.
    if (!std::isinf(choice.FloorDb)) {
      result.FloorDb = choice.FloorDb;
    }
  }
  result.Line = MeasuredLevelLine(choice, *measured.Table);
  return result;
}

}  // namespace varnolt::cli
