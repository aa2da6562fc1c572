/*
 * Explains why a completed run kept no track. SurveyInput fills the facts from a further pass over
 * the input: the longest zero-byte run and, with a threshold, the longest quiet stretch and the
 * quietest peak. NoTrackHint then picks one of three explanations: silences were found but the
 * tracks were too short, no digital silence was found, or no stretch was quiet enough for the
 * threshold.
 */
#include "cli/no_track_hint.h"

#include "platform/file.h"
#include "wavesplit/input_reading.h"
#include "wavesplit/level_table.h"
#include "wavesplit/silence_survey.h"
#include "wavesplit/wave_format.h"

namespace varnolt::cli {
namespace {

std::string Decibels(double value) {
  return wavesplit::LevelText(value, "dBFS");
}

}  // namespace

std::string NoTrackHint(const NoTrackFacts& facts) {
  const std::string silence = std::to_string(facts.SilenceSeconds) + " s";
  // Silences already found make the minimum track length the cause, whatever the survey found.
  if (facts.SilencesFound > 0) {
    return std::to_string(facts.SilencesFound) +
           " silence(s) were found, but no track ending at one lasted the minimum of " +
           std::to_string(facts.MinTrackSeconds) + " s (the longest lasted " +
           wavesplit::DecimalText(facts.LongestClosedSeconds, 1) + " s; see --min).";
  }
  // Without a threshold a track ends at a run of zero bytes, so the longest zero run is reported,
  // with advice that depends on the sample width.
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
         wavesplit::DecimalText(*facts.ThresholdDb, 1) + " dBFS, and the longest here lasts " +
         wavesplit::DecimalText(facts.LongestQuietSeconds, 2) + " s" + quietest + ".";
}

void SurveyInput(const std::string& inputPath, NoTrackFacts& facts) {
  platform::File file;
  std::uint64_t size = 0;
  // An input that cannot be opened or sized leaves the facts as they were.
  if (file.OpenForReading(inputPath).Failed() || file.Length(size).Failed()) {
    return;
  }
  // A failing read ends the data, as it would end the run.
  wavesplit::FileByteSource input(file, size);
  const wavesplit::WaveHeader header = wavesplit::ReadWaveHeader(input);
  const wavesplit::InputReading reading =
      wavesplit::PrepareInputReading(header, size, facts.SilenceSeconds, facts.ThresholdDb);
  facts.BitsPerSample = reading.Format.BitsPerSample;
  // With a threshold, a missing level meter or a zero byte rate leaves nothing to measure, and the
  // quiet facts keep their defaults; a zero byte rate would also divide by zero below.
  if (facts.ThresholdDb && (!reading.Meter || header.ByteRate == 0)) {
    return;
  }
  const auto& meter = reading.Meter;
  const auto survey = wavesplit::SurveySilence(input, header.AudioStart, reading.DataEnd,
                                               meter ? &*meter : nullptr, reading.SilenceBytes);
  facts.LongestZeroRunBytes = survey.LongestZeroRun;
  if (meter) {
    // Bytes divided by the byte rate give seconds: a 441000-byte stretch at 176400 bytes a second
    // lasts 2.5 s.
    facts.LongestQuietSeconds = static_cast<double>(survey.LongestQuietStretch) / header.ByteRate;
    if (survey.QuietestPeak) {
      facts.QuietestDb = meter->Decibels(*survey.QuietestPeak);
    }
  }
}

}  // namespace varnolt::cli
