/*
 * Builds the texts a run derives from names. Each helper takes string views and returns a new
 * string. A track's path is built in layers: TrackFileName over TrackFileTitle over TrackTitle,
 * which uses LineAt and TrimSpaces, so one line of the names text decides both the title and the
 * path.
 */
#include "wavesplit/track_names.h"

#include <algorithm>
#include <cctype>

namespace varnolt::wavesplit {
namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 60 * 60;

// Only the space character is trimmed; tabs and other whitespace stay. A text of nothing but
// spaces gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Skips number minus one CR LF breaks, so a number of 1 or less gives the first line, and a text
// with fewer lines gives an empty view. A lone LF is not a break and stays inside the line.
std::string_view LineAt(std::string_view text, std::int64_t number) {
  constexpr std::string_view kLineBreak = "\r\n";
  for (std::int64_t line = 1; line < number; ++line) {
    const auto end = text.find(kLineBreak);
    if (end == std::string_view::npos) {
      return {};
    }
    text.remove_prefix(end + kLineBreak.size());
  }
  return text.substr(0, text.find(kLineBreak));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string TwoDigitNumber(std::int64_t number) {
  std::string digits = std::to_string(number);
  // A negative number gets no leading zero: -3 gives "-3".
  return number >= 0 && number < 10 ? "0" + digits : digits;
}

std::string FormatDuration(std::int64_t milliseconds) {
  // Milliseconds are cut down to whole seconds. 3725000 gives 3725 s, which is past an hour, so
  // the result is 1, then 125 / 60 = 2 as "02", then 5 as "05": "1.02.05". 245000 gives "4.05".
  const std::int64_t seconds = milliseconds / 1000;
  if (seconds >= kSecondsPerHour) {
    return std::to_string(seconds / kSecondsPerHour) + "." +
           TwoDigitNumber(seconds % kSecondsPerHour / kSecondsPerMinute) + "." +
           TwoDigitNumber(seconds % kSecondsPerMinute);
  }
  return std::to_string(seconds / kSecondsPerMinute) + "." +
         TwoDigitNumber(seconds % kSecondsPerMinute);
}

std::string BaseTitle(std::string_view inputPath) {
  const auto separator = inputPath.find_last_of("\\/");
  std::string_view name =
      separator == std::string_view::npos ? inputPath : inputPath.substr(separator + 1);
  // A name that begins with "-" or "." gives an empty title.
  name = name.substr(0, name.find_first_of("-."));
  return std::string(TrimSpaces(name));
}

std::string TrackListLine(std::int64_t trackNumber, std::string_view baseTitle,
                          std::int64_t milliseconds) {
  std::string line = TwoDigitNumber(trackNumber);
  line += "  ";
  line += baseTitle;
  line += " - Track [";
  line += FormatDuration(milliseconds);
  line += "]\r\n";
  return line;
}

std::string TrackTitle(std::string_view namesText, std::int64_t number) {
  std::string title(TrimSpaces(LineAt(namesText, number)));
  return title.empty() ? TwoDigitNumber(number) : title;
}

std::string TrackFileTitle(std::string_view namesText, std::int64_t number) {
  std::string name = TrackTitle(namesText, number);
  // The extension is whatever follows the last dot, compared without regard to case. "Song.WAV"
  // stays as it is, and "Song.mp3" becomes "Song.mp3.wav".
  const auto dot = name.rfind('.');
  const std::string_view extension =
      dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
  if (!EqualsIgnoringCase(extension, "wav")) {
    name += ".wav";
  }
  return name;
}

bool IsAbsoluteTrackName(std::string_view name) {
  return name.starts_with('/');
}

std::string TrackFileName(std::string_view namesText, std::string_view outputFolder,
                          std::int64_t number) {
  std::string name = TrackFileTitle(namesText, number);
  // An absolute name ignores outputFolder. Any other name is joined to it with one "/", so
  // "Live/Encore.wav" lands in a subfolder of it.
  if (IsAbsoluteTrackName(name)) {
    return name;
  }
  return std::string(outputFolder) + "/" + name;
}

}  // namespace varnolt::wavesplit
