#pragma once

// Reading the names list of `--names`: a file, or standard input for "-". The window's
// names box holds less than 1 MiB, so a list longer than that is refused rather than
// read without bound.

#include <optional>
#include <string>

namespace varnolt::cli {

inline constexpr std::size_t kMaxNamesListBytes = 1024 * 1024;

struct NamesList {
  std::optional<std::string> Text;  // the track-names text (CR LF between lines)
  std::string Error;                // one line, when Text is empty
};

// Reads the list: "-" reads standardInput to its end, any other path must be a regular
// file. The contents become a track-names text as NamesTextFromFile makes it, without a
// UTF-8 byte-order mark at its start.
NamesList ReadNamesList(const std::string& path, int standardInput);

// The contents without the UTF-8 byte-order mark that some editors put at a file's start.
std::string WithoutByteOrderMark(std::string contents);

}  // namespace varnolt::cli
