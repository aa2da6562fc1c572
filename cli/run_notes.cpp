/*
 * Builds the two optional lines varnolt-split prints on standard error from the input description
 * and the last span. Each returns nothing when there is nothing to report.
 */
#include "cli/run_notes.h"

#include <cstdio>

namespace varnolt::cli {

std::optional<std::string> ShortInputWarning(const wavesplit::InputDescription& input) {
  // This test also keeps the unsigned subtraction below from wrapping.
  if (input.HeaderDataBytes <= input.DataBytes) {
    return std::nullopt;
  }
  const std::uint64_t missing = input.HeaderDataBytes - input.DataBytes;
  std::string seconds;
  // Without a byte rate, the seconds part is left out; with one, for example, 88200 missing bytes
  // at 176400 bytes a second read " (0.5 s)".
  if (input.ByteRate != 0) {
    char text[40];
    std::snprintf(text, sizeof text, " (%.1f s)",
                  static_cast<double>(missing) / static_cast<double>(input.ByteRate));
    seconds = text;
  }
  return "varnolt-split: warning: '" + input.Path +
         "' is shorter than its header says: " + std::to_string(missing) + " bytes of audio data" +
         seconds + " are missing";
}

std::optional<std::string> CutShortNote(const wavesplit::TrackSpanRecord& lastSpan,
                                        const wavesplit::InputDescription& input) {
  if (!lastSpan.Kept || lastSpan.ClosedBySilence || lastSpan.EndByte >= input.DataBytes) {
    return std::nullopt;
  }
  return "varnolt-split: '" + lastSpan.Name +
         "' is cut short: the run stopped in the middle of its track";
}

}  // namespace varnolt::cli
