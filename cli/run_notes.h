#pragma once

// Lines varnolt-split adds on standard error to what the run itself shows, about the
// input and the files it leaves: an input shorter than its header says, and the track a
// stop cut short.

#include <optional>
#include <string>

#include "wavesplit/track_span.h"

namespace varnolt::cli {

// A warning when the header promises more audio data than the file holds (a copy cut
// short): how much is missing, in bytes and seconds. The run reads what is there as usual.
std::optional<std::string> ShortInputWarning(const wavesplit::InputDescription& input);

// After a stopped split: the file of the last track when the stop cut it short, that is
// when it was kept although its track went on past the point where the run stopped.
std::optional<std::string> CutShortNote(const wavesplit::TrackSpanRecord& lastSpan,
                                        const wavesplit::InputDescription& input);

}  // namespace varnolt::cli
