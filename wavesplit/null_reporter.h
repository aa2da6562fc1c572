#pragma once

#include <string>

#include "wavesplit/split_job.h"

namespace varnolt::wavesplit {

// A reporter that shows nothing and holds no names: for runs where only the files and the
// outcome count, such as benchmarks and fuzzing.
class NullReporter final : public Reporter {
 public:
  void ShowStatus(const std::string&, StatusKind) override {}
  void ReplaceTrackNames(const std::string&) override {}
};

}  // namespace varnolt::wavesplit
