#include "cli/no_track_hint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/file.h"
#include "wavesplit/sample_format.h"
#include "wavesplit/silence_survey.h"
#include "wavesplit/wave_format.h"

namespace varnolt::cli {
namespace {

std::string Number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The input as the survey reads it; a failing read reads as the end of the file.
class InputBytes final : public wavesplit::ByteSource {
 public:
  InputBytes(const platform::File& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    std::size_t got = 0;
    return file_.ReadAt(offset, into, got) == 0 ? got : 0;
  }

 private:
  const platform::File& file_;
  std::uint64_t size_;
};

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
    // 8-bit samples are unsigned: their silence is the centre value, never a zero byte.
    const std::string advice =
        facts.BitsPerSample == 8
            ? "In an 8-bit file silence is the centre value 0x80, not a zero byte; try "
              "--threshold auto, which measures the level of its quiet stretches."
            : "For a recording from tape or record, try --threshold auto, which measures the level "
              "of its quiet stretches.";
    return "No digital silence was found: a track ends at " +
           std::to_string(wavesplit::kBlockSize) + " zero bytes in a row, and " + longest + ". " +
           advice;
  }
  const std::string quietest =
      facts.QuietestDb ? "; the quietest " + silence + " reach " + Decibels(*facts.QuietestDb)
                       : "; the recording is shorter than " + silence;
  return "No quiet stretch was found: a track ends at " + silence + " at or below " +
         Number(*facts.ThresholdDb, 1) + " dBFS, and the longest here lasts " +
         Number(facts.LongestQuietSeconds, 2) + " s" + quietest + ".";
}

void SurveyInput(const std::string& inputPath, NoTrackFacts& facts) {
  platform::File file;
  std::uint64_t size = 0;
  if (file.OpenForReading(inputPath) != 0 || file.Length(size) != 0) {
    return;
  }
  InputBytes input(file, size);
  const wavesplit::WaveHeader header = wavesplit::ReadWaveHeader(input);
  const wavesplit::SampleFormat format = wavesplit::ReadSampleFormat(header);
  facts.BitsPerSample = format.BitsPerSample;
  const std::uint64_t end = std::min(header.AudioStart + header.DataSize, size);
  const std::uint64_t silenceBytes =
      static_cast<std::uint64_t>(std::max<std::int64_t>(facts.SilenceSeconds, 0)) * header.ByteRate;
  std::optional<wavesplit::LevelMeter> meter;
  if (facts.ThresholdDb) {
    const auto check = wavesplit::MeasurableEncoding(format);
    if (!check.Encoding || header.ByteRate == 0) {
      return;
    }
    meter.emplace(*check.Encoding, format.BlockAlign, *facts.ThresholdDb);
  }
  const auto survey = wavesplit::SurveySilence(input, header.AudioStart, end,
                                               meter ? &*meter : nullptr, silenceBytes);
  facts.LongestZeroRunBytes = survey.LongestZeroRun;
  if (meter) {
    facts.LongestQuietSeconds = static_cast<double>(survey.LongestQuietStretch) / header.ByteRate;
    if (survey.QuietestPeak) {
      facts.QuietestDb = meter->Decibels(*survey.QuietestPeak);
    }
  }
}

}  // namespace varnolt::cli
