#pragma once

// --threshold auto: the level of silence measured from the input itself, and the one line
// on standard error that says what was chosen and from what floor.

#include <cstdint>
#include <optional>
#include <string>

#include "wavesplit/level_table.h"

namespace varnolt::cli {

struct MeasuredThreshold {
  // The threshold the run uses. The lowest level when nothing quiet enough was found, so
  // that the run finds nothing, as a fixed level would.
  double ThresholdDb = -200.0;
  bool Measured = false;          // the input could be measured (else the run says why not)
  bool Found = false;             // a level was chosen from a noise floor
  std::optional<double> FloorDb;  // empty for digital zero or when not measured
  // The line, empty when the input could not be measured.
  std::string Line;
};

// The line for a measured recording.
std::string MeasuredLevelLine(const wavesplit::LevelChoice& choice,
                              const wavesplit::LevelTable& table);

// Reads the input once and chooses the level.
MeasuredThreshold MeasureThreshold(const std::string& inputPath, std::int64_t silenceSeconds);

}  // namespace varnolt::cli
