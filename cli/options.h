#pragma once

// The command line of varnolt-split:
//
//   varnolt-split analyze INPUT [--silence SECONDS] [--min SECONDS] [--threshold DB]
//                         [--format text|tsv|json|cue]
//   varnolt-split split INPUT OUTPUT_FOLDER [--silence SECONDS] [--min SECONDS]
//                       [--threshold DB] [--names FILE|-] [--tags]
//   varnolt-split --help | --version

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/span_formats.h"

namespace varnolt::cli {

enum class Command { Analyze, Split, Help, Version };

struct Options {
  Command Action = Command::Help;
  std::string InputPath;
  std::string OutputFolder;  // trailing "/" and "\" removed
  std::int64_t SilenceSeconds = 0;
  std::int64_t MinTrackSeconds = 0;
  std::optional<std::string> NamesFile;  // "-" for standard input
  std::optional<double> ThresholdDb;     // a level threshold instead of digital silence
  ListFormat Format = ListFormat::Text;
  bool Tags = false;  // split: a LIST/INFO chunk in each track file
};

// The range --threshold accepts, in dB relative to full scale.
inline constexpr double kLowestThresholdDb = -200.0;
inline constexpr double kHighestThresholdDb = 0.0;

struct ParseResult {
  std::optional<Options> Parsed;
  std::string Error;        // one line, when Parsed is empty
  bool PointToHelp = true;  // false for a refused seconds value, whose message says it all
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

// The track-names text a names file gives: its lines joined by CR LF, whether the file
// ends its lines in LF or CR LF; a final line break ends the last line.
std::string NamesTextFromFile(const std::string& contents);

// The analysis list as printed: CR LF line breaks become LF, and every line ends in LF.
std::string ListForOutput(const std::string& trackNames);

extern const char kUsage[];

}  // namespace varnolt::cli
