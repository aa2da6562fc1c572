/*
 * Paces the progress messages sent to the wrapped reporter. A progress text that arrives within
 * kProgressPause of the last one shown is held, and it replaces any text already held. A held text
 * is passed on before any other message, so the target sees progress in order.
 */
#include "wavesplit/paced_reporter.h"

#include <utility>

namespace varnolt::wavesplit {

PacedReporter::PacedReporter(Reporter& target, Clock clock)
    : target_(target), clock_(std::move(clock)) {}

void PacedReporter::ShowStatus(const std::string& text, StatusKind kind) {
  if (kind != StatusKind::Progress) {
    PassHeldProgress();
    target_.ShowStatus(text, kind);
    return;
  }
  const auto now = clock_();
  // The first progress text is always shown, since lastShown_ is empty until then.
  if (lastShown_ && now - *lastShown_ < kProgressPause) {
    held_ = text;
    return;
  }
  held_.reset();
  lastShown_ = now;
  target_.ShowStatus(text, StatusKind::Progress);
}

void PacedReporter::ReplaceTrackNames(const std::string& text) {
  PassHeldProgress();
  target_.ReplaceTrackNames(text);
}

void PacedReporter::FailureDetail(const RunFailure& failure) {
  PassHeldProgress();
  target_.FailureDetail(failure);
}

void PacedReporter::PassHeldProgress() {
  if (held_) {
    // Passing a held text restarts the pause.
    lastShown_ = clock_();
    target_.ShowStatus(*std::exchange(held_, std::nullopt), StatusKind::Progress);
  }
}

}  // namespace varnolt::wavesplit
