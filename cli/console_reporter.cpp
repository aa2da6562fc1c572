/*
 * Writes status texts to the error stream, each without one leading blank. Progress texts redraw
 * the current terminal line and are dropped when the stream is no terminal; any other text ends
 * its own line.
 */
#include "cli/console_reporter.h"

#include <string_view>
#include <utility>

namespace varnolt::cli {
namespace {

constexpr char kClearLine[] = "\r\033[K";

std::string_view WithoutLeadingBlank(std::string_view text) {
  return text.starts_with(' ') ? text.substr(1) : text;
}

}  // namespace

ConsoleReporter::ConsoleReporter(std::FILE* errors, bool errorsIsTerminal)
    : errors_(errors), errorsIsTerminal_(errorsIsTerminal) {}

void ConsoleReporter::ShowStatus(const std::string& text, wavesplit::StatusKind kind) {
  const std::string_view shown = WithoutLeadingBlank(text);
  if (kind == wavesplit::StatusKind::Progress) {
    if (errorsIsTerminal_) {
      std::fprintf(errors_, "%s%.*s", kClearLine, static_cast<int>(shown.size()), shown.data());
      std::fflush(errors_);
      progressShown_ = true;
    }
    return;
  }
  // A progress line still on screen is erased first, so that the next text does not run on after
  // it.
  if (std::exchange(progressShown_, false)) {
    std::fputs(kClearLine, errors_);
  }
  std::fprintf(errors_, "%.*s\n", static_cast<int>(shown.size()), shown.data());
  std::fflush(errors_);
}

}  // namespace varnolt::cli
