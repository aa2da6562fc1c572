// Throughput of the scan's inner work: the silence test on audio and on silent blocks,
// and whole analyse and split runs over a recording in the page cache.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "wavesplit/level_meter.h"
#include "wavesplit/null_reporter.h"
#include "wavesplit/silence.h"
#include "wavesplit/split_job.h"

namespace {

using varnolt::wavesplit::IsAllZero;

void BM_SilenceTestOnAudio(benchmark::State& state) {
  std::vector<std::uint8_t> block(1024);
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsAllZero(block));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_SilenceTestOnAudio);

void BM_SilenceTestOnSilence(benchmark::State& state) {
  const std::vector<std::uint8_t> block(1024, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsAllZero(block));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_SilenceTestOnSilence);

// The level test of a threshold run on one block of whole frames of loud audio, for each
// encoding (a block of 1024 bytes cut down to whole frames of stereo).
void BM_LevelTest(benchmark::State& state, varnolt::wavesplit::SampleEncoding encoding,
                  std::uint16_t blockAlign) {
  const std::size_t length = std::size_t{1024} / blockAlign * blockAlign;
  std::vector<std::uint8_t> block(length);
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(i * 37 % 61);  // quiet in every encoding but 8-bit
  }
  const varnolt::wavesplit::LevelMeter meter(encoding, blockAlign, -50.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(meter.IsQuiet(block));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}
BENCHMARK_CAPTURE(BM_LevelTest, Int8, varnolt::wavesplit::SampleEncoding::UnsignedInt8, 2);
BENCHMARK_CAPTURE(BM_LevelTest, Int16, varnolt::wavesplit::SampleEncoding::SignedInt16, 4);
BENCHMARK_CAPTURE(BM_LevelTest, Int24, varnolt::wavesplit::SampleEncoding::SignedInt24, 6);
BENCHMARK_CAPTURE(BM_LevelTest, Int32, varnolt::wavesplit::SampleEncoding::SignedInt32, 8);
BENCHMARK_CAPTURE(BM_LevelTest, Float32, varnolt::wavesplit::SampleEncoding::Float32, 8);

// A 64 MB recording with twelve songs, made once by varnolt-make-recording beside this
// program, in the system's temporary folder.
const std::string& Recording() {
  static const std::string kPath = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "varnolt-bench-64mb.wav").string();
    const std::string maker =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "varnolt-make-recording")
            .string();
    const std::string command = maker + " " + file + " --megabytes 64 --songs 12 --gap 4";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot make %s\n", file.c_str());
      std::exit(1);
    }
    return file;
  }();
  return kPath;
}

void RunOnce(benchmark::State& state, varnolt::wavesplit::RunKind kind) {
  varnolt::wavesplit::NullReporter reporter;
  varnolt::wavesplit::RunControl control;
  varnolt::wavesplit::SplitJob job;
  job.InputPath = Recording();
  job.OutputFolder = (std::filesystem::temp_directory_path() / "varnolt-bench-tracks").string();
  job.Kind = kind;
  for (auto _ : state) {
    varnolt::wavesplit::RunSplitJob(job, reporter, control);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(job.InputPath)));
  std::filesystem::remove_all(job.OutputFolder);
}

void BM_AnalyzeRun(benchmark::State& state) {
  RunOnce(state, varnolt::wavesplit::RunKind::Analyze);
}
BENCHMARK(BM_AnalyzeRun)->Unit(benchmark::kMillisecond);

void BM_SplitRun(benchmark::State& state) {
  RunOnce(state, varnolt::wavesplit::RunKind::Split);
}
BENCHMARK(BM_SplitRun)->Unit(benchmark::kMillisecond);

}  // namespace
