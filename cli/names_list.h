#pragma once

// Reading the names list of `--names`: a regular file of at most kMaxNamesFileBytes, or
// standard input for "-", read to its end but never past that size.

#include <optional>
#include <string>

namespace varnolt::cli {

struct NamesList {
  std::optional<std::string> Text;  // the track-names text (CR LF between lines)
  std::string Error;                // one line, when Text is empty
};

// Reads the list and makes it a track-names text as NamesTextFromFile does, without a
// UTF-8 byte-order mark at its start.
NamesList ReadNamesList(const std::string& path, int standardInput);

// The contents without the UTF-8 byte-order mark that some editors put at a file's start.
std::string WithoutByteOrderMark(std::string contents);

}  // namespace varnolt::cli
