// Feeds arbitrary bytes to the header reader and to whole analyse and split runs, with
// and without a level threshold (and the silence survey behind the no-track hint): no
// input may crash the engine, hang it, or make it read or allocate without bound, and the
// spans a run reports must lie in order inside the audio data.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "wavesplit/level_meter.h"
#include "wavesplit/null_reporter.h"
#include "wavesplit/sample_format.h"
#include "wavesplit/silence_survey.h"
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

// Checks the spans as they come: each starts at or after the end of the one before and
// ends inside the audio data.
class SpanChecker final : public varnolt::wavesplit::SpanSink {
 public:
  void InputRead(const varnolt::wavesplit::InputDescription& input) override {
    dataBytes_ = input.DataBytes;
    lastEnd_ = 0;
  }
  void SpanClosed(const varnolt::wavesplit::TrackSpanRecord& span) override {
    if (span.StartByte < lastEnd_ || span.EndByte < span.StartByte || span.EndByte > dataBytes_) {
      std::abort();
    }
    lastEnd_ = span.EndByte;
  }

 private:
  std::uint64_t dataBytes_ = 0;
  std::uint64_t lastEnd_ = 0;
};

void SurveyWithThreshold(std::span<const std::uint8_t> bytes, double thresholdDb) {
  varnolt::wavesplit::MemoryByteSource source(bytes);
  const auto header = varnolt::wavesplit::ReadWaveHeader(source);
  const auto format = varnolt::wavesplit::ReadSampleFormat(header);
  const auto check = varnolt::wavesplit::MeasurableEncoding(format);
  if (!check.Encoding) {
    return;
  }
  const varnolt::wavesplit::LevelMeter meter(*check.Encoding, format.BlockAlign, thresholdDb);
  (void)varnolt::wavesplit::SurveySilence(
      source, header.AudioStart, header.AudioStart + header.DataSize, &meter, header.ByteRate);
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
  SpanChecker spans;
  job.Spans = &spans;
  // The threshold comes from the input too, so that every level from full scale down to
  // far below the smallest sample gets tried.
  const double thresholdDb = -static_cast<double>(size % 151);
  for (const bool withThreshold : {false, true}) {
    if (withThreshold) {
      job.ThresholdDb = thresholdDb;
      job.SilenceSeconds = 1;
      job.Tags = true;
    }
    for (const auto kind :
         {varnolt::wavesplit::RunKind::Analyze, varnolt::wavesplit::RunKind::Split}) {
      job.Kind = kind;
      varnolt::wavesplit::RunSplitJob(job, reporter, control);
    }
  }
  SurveyWithThreshold(std::span(data, size), thresholdDb);
  std::filesystem::remove_all(job.OutputFolder);
  return 0;
}
