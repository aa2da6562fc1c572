#pragma once

// The texts a failed run shows after " Operation failed: ", chosen by the kind of failure.

#include <string>

namespace varnolt::wavesplit {

// What went wrong in one failed operation: the errno value and the path it concerned.
struct RunFailure {
  int Code = 0;      // errno value, or kEmptyInputFile
  std::string Path;  // the file or folder the operation was about (may be empty)
};

// The run raises this itself for an input file of length 0.
inline constexpr int kEmptyInputFile = -1;

std::string ErrorText(const RunFailure& failure);

}  // namespace varnolt::wavesplit
