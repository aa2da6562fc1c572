#include "cli/options.h"

#include <string_view>

#include "platform/path.h"
#include "wavesplit/seconds_input.h"
#include "wavesplit/split_job.h"

namespace varnolt::cli {

const char kUsage[] =
    "Usage: varnolt-split analyze INPUT [--silence SECONDS] [--min SECONDS]\n"
    "       varnolt-split split INPUT OUTPUT_FOLDER [--silence SECONDS] [--min SECONDS]"
    " [--names FILE]\n"
    "       varnolt-split --help | --version\n"
    "\n"
    "Divides a wave file into separate tracks at its digital silences.\n"
    "\n"
    "  analyze      list the tracks found, one per line, on standard output\n"
    "  split        write one WAV file per track into OUTPUT_FOLDER\n"
    "  --silence    length of silence that separates tracks, 1 to 60 seconds (default 3)\n"
    "  --min        shortest track worth keeping, in seconds, above 0 (default 30)\n"
    "  --names      file with one track name per line; unnamed tracks are numbered\n"
    "\n"
    "Exit status: 0 when the run completed, 1 when it failed or the input is no sound\n"
    "file, 2 for a usage error, 130 when stopped with Ctrl+C.\n";

namespace {

ParseResult Refuse(std::string error) {
  return {std::nullopt, std::move(error), true};
}

ParseResult RefuseValue(std::string message) {
  return {std::nullopt, std::move(message), false};
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  std::vector<std::string> positional;
  std::string silence = std::to_string(wavesplit::kDefaultSilenceSeconds);
  std::string minimum = std::to_string(wavesplit::kDefaultMinTrackSeconds);

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.Action = Command::Help;
      return {options, {}, false};
    }
    if (argument == "--version") {
      options.Action = Command::Version;
      return {options, {}, false};
    }
    if (!argument.starts_with("--") || argument == "--") {
      positional.emplace_back(argument);
      continue;
    }
    std::string name(argument);
    std::optional<std::string> value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    }
    if (name != "--silence" && name != "--min" && name != "--names") {
      return Refuse("unknown option '" + name + "'");
    }
    if (!value) {
      return Refuse("option '" + name + "' needs a value");
    }
    (name == "--silence" ? silence
     : name == "--min"   ? minimum
                         : options.NamesFile.emplace()) = *value;
  }

  if (positional.empty()) {
    return Refuse("no command given");
  }
  const std::string& command = positional.front();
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

  const auto silenceAnswer = wavesplit::ReadSilenceAnswer(silence);
  if (!silenceAnswer.Accepted) {
    return RefuseValue(silenceAnswer.Message);
  }
  const auto minimumAnswer = wavesplit::ReadMinTrackAnswer(minimum);
  if (!minimumAnswer.Accepted) {
    return RefuseValue(minimumAnswer.Message);
  }
  options.Action = command == "analyze" ? Command::Analyze : Command::Split;
  options.InputPath = positional[1];
  if (options.Action == Command::Split) {
    options.OutputFolder = platform::WithoutTrailingSeparators(positional[2]);
  }
  options.SilenceSeconds = silenceAnswer.Seconds;
  options.MinTrackSeconds = minimumAnswer.Seconds;
  return {options, {}, false};
}

std::string NamesTextFromFile(const std::string& contents) {
  std::string text;
  text.reserve(contents.size() + contents.size() / 8);
  for (std::size_t i = 0; i < contents.size(); ++i) {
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

std::string ListForOutput(const std::string& trackNames) {
  std::string list;
  for (std::size_t i = 0; i < trackNames.size(); ++i) {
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
