#pragma once

// The outputs of `varnolt-split analyze --format`: built from the spans a run reports as
// it closes them, one record per kept track.
//
//   text  the list lines, as the window's names box gets them
//   tsv   a header row, then number, name, start and end (frames and seconds), length
//   json  the input's format, the same records and the counts, and a measured level
//   cue   a cue sheet over the original file, one TRACK with TITLE and INDEX 01 each

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wavesplit/track_span.h"

namespace varnolt::cli {

enum class ListFormat { Text, Tsv, Json, Cue };

std::optional<ListFormat> ParseListFormat(std::string_view name);

// The formats built from the spans; the text list is the run's own names text, which the
// run builds as the window gets it.
enum class SpanFormat { Tsv, Json, Cue };

// The span format of a list format; none for text.
std::optional<SpanFormat> SpanFormatOf(ListFormat format);

// A cue sheet's INDEX time of a byte position: mm:ss:ff at 75 frames a second, rounded
// down to the frame that holds the byte.
std::string CueTime(std::uint64_t byte, std::uint32_t byteRate);

class SpanListWriter final : public wavesplit::SpanSink {
 public:
  // albumTitle heads a cue sheet (its disc TITLE); the other formats do not use it.
  SpanListWriter(SpanFormat format, std::string albumTitle);

  // A level measured for the run (--threshold auto): json carries it beside the input.
  // levelDb is empty when nothing quiet enough was found, floorDb for a floor of digital
  // zero.
  void SetMeasuredLevel(std::optional<double> levelDb, std::optional<double> floorDb);

  void InputRead(const wavesplit::InputDescription& input) override;
  void SpanClosed(const wavesplit::TrackSpanRecord& span) override;

  struct Output {
    std::string Text;
    std::string Error;  // set when the tracks cannot be written in this format
  };
  // The whole output once the run completed.
  Output Finish();

 private:
  void Record(const wavesplit::TrackSpanRecord& span);

  SpanFormat format_;
  std::string albumTitle_;
  wavesplit::InputDescription input_;
  std::string text_;
  std::int64_t kept_ = 0;
  std::int64_t discarded_ = 0;
  std::string measuredLevel_;  // the json member, when a level was measured
};

}  // namespace varnolt::cli
