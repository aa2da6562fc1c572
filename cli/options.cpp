/*
 * Turns the argument lists of both programs into options or a one-line refusal, and converts
 * track-names text between the LF lines of files and printed output and the CR LF form of the
 * names text. ParseOptions walks the arguments once, gathering positional words and option values
 * as text. It then checks the command, its argument count and which options go with it. The
 * seconds values are validated last, through the wavesplit readers. ParseDesktopOptions accepts at
 * most one FILE. NamesTextFromFile and ListForOutput run in opposite directions, so an LF file
 * passed through both comes back with LF lines.
 */
#include "cli/options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/path.h"
#include "wavesplit/seconds_input.h"
#include "wavesplit/split_job.h"

namespace varnolt::cli {

// The ranges this text names are the ones the refusal messages below repeat: 1 to 60 for
// --silence, above 0 for --min, -200 to 0 dB for --threshold.
const char kUsage[] =
    "Usage: varnolt-split analyze INPUT [--silence SECONDS] [--min SECONDS]\n"
    "                             [--threshold DB|auto] [--format text|tsv|json|cue]\n"
    "       varnolt-split split INPUT OUTPUT_FOLDER [--silence SECONDS] [--min SECONDS]\n"
    "                           [--threshold DB|auto] [--names FILE|-] [--tags]\n"
    "       varnolt-split --help | --version\n"
    "\n"
    "Divides a wave file into separate tracks at its digital silences.\n"
    "\n"
    "  analyze      list the tracks found, one per line, on standard output\n"
    "  split        write one WAV file per track into OUTPUT_FOLDER, named by the\n"
    "               names file or by number (01.wav, 02.wav, ...)\n"
    "  --silence    length of silence that separates tracks, 1 to 60 seconds (default 3)\n"
    "  --min        shortest track worth keeping, in seconds, above 0 (default 30)\n"
    "  --threshold  silence is every sample at or below this level in dB (such as -50)\n"
    "               for at least --silence seconds, not only digital zero; auto\n"
    "               measures the recording's noise floor and takes a level a few dB\n"
    "               above it\n"
    "  --format     analyze: text (default), tsv, json, or cue (a cue sheet of INPUT)\n"
    "  --names      file with one track name per line (a regular file of at most 1 MiB),\n"
    "               or '-' for standard input; unnamed tracks are numbered\n"
    "  --tags       split: title, track number and album in each file (LIST/INFO)\n"
    "  -h, --help   print this text;  --version  print the version\n"
    "  --           ends the options: a file name after it may start with '-'\n"
    "\n"
    "Silence is a 1024-byte block of audio data holding only zero bytes (about 6 ms of\n"
    "CD audio): any such block divides tracks, whatever --silence asks for.\n"
    "\n"
    "Each track is written under a hidden name and takes its own name only when it is\n"
    "complete; a file already there is replaced then. A track whose name is the input's\n"
    "own file fails the run.\n"
    "\n"
    "Exit status: 0 when the run completed, 1 when it failed, the input is no sound file or\n"
    "standard output or error could not be written, 2 for a usage error; when stopped by\n"
    "a signal: 130 for Ctrl+C, 143 for SIGTERM, 129 for SIGHUP.\n"
    "See varnolt-split(1).\n";

const char kDesktopUsage[] =
    "Usage: varnolt [FILE]\n"
    "       varnolt --help | --version\n"
    "\n"
    "Opens the Varnolt window, which divides a wave file into separate tracks at its\n"
    "digital silences. FILE, when given, becomes the input file, at the top of the\n"
    "input list; \"--\" before it lets its name start with \"-\".\n"
    "\n"
    "  -h, --help   print this text;  --version  print the version\n"
    "\n"
    "Settings: Varnolt.ini beside the program for a copy that may write there and is not\n"
    "installed, otherwise $XDG_CONFIG_HOME/varnolt/Varnolt.ini\n"
    "(~/.config/varnolt/Varnolt.ini).\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when no display is available, 2 for a\n"
    "usage error. See varnolt(1).\n";

namespace {

// A failed parse: no options, only the one-line error the caller prints.
ParseResult Refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

// A seconds option's value must be one number from start to end ("1:30" is no 90), and
// the window's prompts must accept it; the refusal names the option and what it takes.
std::optional<std::string> SecondsRefusal(const char* option, const std::string& value,
                                          const wavesplit::SecondsAnswer& answer,
                                          const char* range) {
  // Both tests must pass; the range text is only for the message, and whether the value is in
  // range is decided by the reader that produced the answer.
  if (wavesplit::IsPlainNumber(value) && answer.Accepted) {
    return std::nullopt;
  }
  return "'" + std::string(option) + "' takes a number of seconds " + range + ", not '" + value +
         "'";
}

// A level in dB: a decimal number in the accepted range, nothing after it.
std::optional<double> ReadThreshold(const std::string& text) {
  // strtod skips leading spaces, so " -50" is accepted; the end check then refuses trailing text
  // such as "-50dB".
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The empty test is needed because on "" strtod leaves end at the start, which is also the end.
  // The isfinite test catches "nan", which would pass both range comparisons, since every
  // comparison with NaN is false.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) ||
      value < kLowestThresholdDb || value > kHighestThresholdDb) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Repeated options are not refused: the last value given wins. The first positional word is the
// command.
ParseResult ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> positional;
  // The defaults are kept as text so they go through the same seconds checks as values the user
  // types.
  std::string silence = std::to_string(wavesplit::kDefaultSilenceSeconds);
  std::string minimum = std::to_string(wavesplit::kDefaultMinTrackSeconds);
  bool formatGiven = false;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (optionsEnded) {
      positional.emplace_back(argument);
      continue;
    }
    // Help and version win as soon as they are met, so "split a b --help" prints help. An earlier
    // bad option still refuses first, and "--min --help" takes "--help" as the value of --min.
    if (argument == "--help" || argument == "-h") {
      options.Action = Command::Help;
      return {options, {}};
    }
    if (argument == "--version") {
      options.Action = Command::Version;
      return {options, {}};
    }
    // Words starting with a single "-", such as "-" or "-x", are positional.
    if (!argument.starts_with("--")) {
      positional.emplace_back(argument);
      continue;
    }
    // "--" ends the options: a file name after it may start with "-".
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name(argument);
    // Only the bare form counts: "--tags=yes" is split below into "--tags", which the known-name
    // check refuses as unknown.
    if (name == "--tags") {
      options.Tags = true;
      continue;
    }
    std::optional<std::string> value;
    // "--silence=5" and "--silence 5" are both accepted; in the second form the next argument is
    // taken whatever it is, so "--names --tags" names a file called "--tags".
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    }
    if (name != "--silence" && name != "--min" && name != "--names" && name != "--threshold" &&
        name != "--format") {
      return Refuse("unknown option '" + name + "'");
    }
    // A value is missing only when the option is the last argument and has no "=".
    if (!value) {
      return Refuse("option '" + name + "' needs a value");
    }
    if (name == "--threshold") {
      // "auto" clears any level given earlier, and a later numeric level clears auto.
      options.AutoThreshold = *value == "auto";
      options.ThresholdDb = options.AutoThreshold ? std::nullopt : ReadThreshold(*value);
      if (!options.AutoThreshold && !options.ThresholdDb) {
        return Refuse("'--threshold' takes a level in dB from -200 to 0, such as -50, or auto");
      }
    } else if (name == "--format") {
      const auto format = ParseListFormat(*value);
      if (!format) {
        return Refuse("'--format' takes text, tsv, json or cue");
      }
      options.Format = *format;
      formatGiven = true;
    } else {
      (name == "--silence" ? silence
       : name == "--min"   ? minimum
                           : options.NamesFile.emplace()) = *value;
    }
  }

  if (positional.empty()) {
    return Refuse("no command given");
  }
  const std::string& command = positional.front();
  // The counts include the command word: analyze INPUT is 2 words, split INPUT OUTPUT_FOLDER is 3.
  const std::size_t expected = command == "analyze" ? 2 : command == "split" ? 3 : 0;
  if (expected == 0) {
    return Refuse("unknown command '" + command + "'");
  }
  if (positional.size() != expected) {
    return Refuse("'" + command + "' takes " + (expected == 2 ? "INPUT" : "INPUT OUTPUT_FOLDER"));
  }
  if (command == "analyze" && options.NamesFile) {
    return Refuse("'--names' goes with 'split'");
  }
  if (command == "analyze" && options.Tags) {
    return Refuse("'--tags' goes with 'split'");
  }
  // formatGiven, rather than Format, is tested, so even "split --format text" is refused.
  if (command == "split" && formatGiven) {
    return Refuse("'--format' goes with 'analyze'");
  }

  // Seconds are checked only after the command, so an unknown command is reported before a bad
  // --silence.
  const auto silenceAnswer = wavesplit::ReadSilenceAnswer(silence);
  if (auto refusal =
          SecondsRefusal("--silence", silence, silenceAnswer, "from 1 to 60, such as 3")) {
    return Refuse(std::move(*refusal));
  }
  const auto minimumAnswer = wavesplit::ReadMinTrackAnswer(minimum);
  if (auto refusal = SecondsRefusal("--min", minimum, minimumAnswer, "above 0, such as 30")) {
    return Refuse(std::move(*refusal));
  }
  options.Action = command == "analyze" ? Command::Analyze : Command::Split;
  options.InputPath = positional[1];
  if (options.Action == Command::Split) {
    options.OutputFolder = platform::WithoutTrailingSeparators(positional[2]);
  }
  // The seconds come from the answers the readers produced, not from the option text.
  options.SilenceSeconds = silenceAnswer.Seconds;
  options.MinTrackSeconds = minimumAnswer.Seconds;
  return {options, {}};
}

// "-" alone is a FILE, since only words longer than one character count as options. After "--",
// every word is a FILE, including a second "--". A second FILE is refused as soon as it is met,
// even when a --help follows it.
DesktopParseResult ParseDesktopOptions(const std::vector<std::string>& arguments) {
  DesktopOptions options;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    const bool isOption = !optionsEnded && argument.size() > 1 && argument.front() == '-';
    if (!isOption) {
      if (options.InitialInput) {
        return {std::nullopt, "only one FILE can be opened"};
      }
      options.InitialInput = argument;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      return {DesktopOptions{DesktopCommand::Help, std::nullopt}, {}};
    } else if (argument == "--version") {
      return {DesktopOptions{DesktopCommand::Version, std::nullopt}, {}};
    } else {
      return {std::nullopt, "unknown option '" + argument + "'"};
    }
  }
  return {options, {}};
}

// For example, "a\r\nb\n" becomes "a\r\nb", and "a\n\n" becomes "a\r\n", so a blank last line
// survives as an empty final line. A lone CR is copied as it is. The reserve leaves some room for
// the CRs that are added.
std::string NamesTextFromFile(const std::string& contents) {
  std::string text;
  text.reserve(contents.size() + contents.size() / 8);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // Dropping the CR of a CR LF pair keeps "\r\n" from turning into "\r\r\n".
    if (contents[i] == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') {
      continue;  // the LF that follows writes the line break
    }
    if (contents[i] == '\n') {
      text += "\r\n";
    } else {
      text += contents[i];
    }
  }
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  }
  return text;
}

// For example, "a\r\nb" becomes "a\nb\n". An empty text stays empty, with no newline added. A lone
// CR is copied as it is.
std::string ListForOutput(const std::string& trackNames) {
  std::string list;
  for (std::size_t i = 0; i < trackNames.size(); ++i) {
    // At the last index, compare sees a one-character substring, which never equals "\r\n".
    if (trackNames.compare(i, 2, "\r\n") == 0) {
      list += '\n';
      ++i;
    } else {
      list += trackNames[i];
    }
  }
  if (!list.empty() && list.back() != '\n') {
    list += '\n';
  }
  return list;
}

}  // namespace varnolt::cli
