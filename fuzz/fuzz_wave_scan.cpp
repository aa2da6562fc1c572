// Feeds arbitrary bytes to the header reader and to whole analyse and split runs: no input
// may crash the engine, hang it, or make it read or allocate without bound.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "wavesplit/null_reporter.h"
#include "wavesplit/split_job.h"
#include "wavesplit/wave_header.h"

namespace {

const std::filesystem::path& WorkFolder() {
  static const std::filesystem::path folder = [] {
    auto path =
        std::filesystem::temp_directory_path() / ("varnolt-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnolt::wavesplit::MemoryByteSource source(std::span(data, size));
  (void)varnolt::wavesplit::ReadWaveHeader(source);

  const auto input = WorkFolder() / "input.wav";
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  varnolt::wavesplit::NullReporter reporter;
  varnolt::wavesplit::RunControl control;
  varnolt::wavesplit::SplitJob job;
  job.InputPath = input.string();
  job.OutputFolder = (WorkFolder() / "tracks").string();
  job.MinTrackSeconds = size % 3;  // 0 keeps even empty tracks
  for (const auto kind :
       {varnolt::wavesplit::RunKind::Analyze, varnolt::wavesplit::RunKind::Split}) {
    job.Kind = kind;
    varnolt::wavesplit::RunSplitJob(job, reporter, control);
  }
  std::filesystem::remove_all(job.OutputFolder);
  return 0;
}
