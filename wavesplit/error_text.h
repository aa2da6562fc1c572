#pragma once

// The texts a failed run shows after " Operation failed: ", chosen by the kind of failure.

#include <string>

namespace varnolt::wavesplit {

// What went wrong in one failed operation: the errno value and the path it concerned.
struct RunFailure {
  int Code = 0;      // errno value, or one of the run's own kinds below
  std::string Path;  // the file or folder the operation was about (may be empty)
};

// Failures the run raises itself: an input file of length 0; a track whose name is the
// input's own file; a read that ends before the audio data measured at the start does
// (the input was cut short or replaced while the run went on); a track name that leads
// out of the output folder (a ".." step, or a folder link that points out); a track name
// that is the file of a track the run has already kept.
inline constexpr int kEmptyInputFile = -1;
inline constexpr int kTrackWouldReplaceInput = -2;
inline constexpr int kInputPastEnd = -3;
inline constexpr int kTrackLeavesOutputFolder = -4;
inline constexpr int kTrackNameUsedTwice = -5;

std::string ErrorText(const RunFailure& failure);

}  // namespace varnolt::wavesplit
