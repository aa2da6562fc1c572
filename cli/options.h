#pragma once

// The command lines of both programs:
//
//   varnolt-split analyze INPUT [--silence SECONDS] [--min SECONDS] [--threshold DB|auto]
//                         [--format text|tsv|json|cue]
//   varnolt-split split INPUT OUTPUT_FOLDER [--silence SECONDS] [--min SECONDS]
//                       [--threshold DB|auto] [--names FILE|-] [--tags]
//   varnolt-split --help | --version
//
//   varnolt [FILE]
//   varnolt --help | --version
//
// The help texts here and the manual pages in docs/man say the same things.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/span_formats.h"

namespace varnolt::cli {

enum class Command { Analyze, Split, Help, Version };

// A names file is a regular file of at most this size: far more than any track list, and
// more than the window's names box holds.
inline constexpr std::size_t kMaxNamesFileBytes = 1024 * 1024;

struct Options {
  Command Action = Command::Help;
  std::string InputPath;
  std::string OutputFolder;  // trailing "/" and "\" removed
  std::int64_t SilenceSeconds = 0;
  std::int64_t MinTrackSeconds = 0;
  std::optional<std::string> NamesFile;  // "-" for standard input
  std::optional<double> ThresholdDb;     // a level threshold instead of digital silence
  bool AutoThreshold = false;            // --threshold auto: a level measured from the input
  ListFormat Format = ListFormat::Text;
  bool Tags = false;  // split: a LIST/INFO chunk in each track file
};

// The range --threshold accepts, in dB relative to full scale.
inline constexpr double kLowestThresholdDb = -200.0;
inline constexpr double kHighestThresholdDb = 0.0;

struct ParseResult {
  std::optional<Options> Parsed;
  std::string Error;  // one line, when Parsed is empty
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

// The track-names text a names file gives: its lines joined by CR LF, whether the file
// ends its lines in LF or CR LF; a final line break ends the last line.
std::string NamesTextFromFile(const std::string& contents);

// The analysis list as printed: CR LF line breaks become LF, and every line ends in LF.
std::string ListForOutput(const std::string& trackNames);

extern const char kUsage[];

// The desktop program's command line: at most one FILE, which the window opens as its
// input; "--" ends the options, so a file name may start with "-".
enum class DesktopCommand { Run, Help, Version };

struct DesktopOptions {
  DesktopCommand Action = DesktopCommand::Run;
  std::optional<std::string> InitialInput;
};

struct DesktopParseResult {
  std::optional<DesktopOptions> Parsed;
  std::string Error;  // one line, when Parsed is empty
};

DesktopParseResult ParseDesktopOptions(const std::vector<std::string>& arguments);

extern const char kDesktopUsage[];

}  // namespace varnolt::cli
