#pragma once

// Reading the user's answers to the two seconds prompts that precede every run. The
// window's input boxes and the command line's --silence and --min options take the same
// answers and give the same messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolt::wavesplit {

inline constexpr double kMinSilenceSeconds = 1;
inline constexpr double kMaxSilenceSeconds = 60;

struct SecondsAnswer {
  bool Accepted = false;
  std::int64_t Seconds = 0;  // the answer rounded to a whole number, when accepted
  std::string Message;       // the message-box text, when refused
};

// Both read the decimal number at the start of the answer after any leading blanks ("5x"
// reads as 5, "x5" and "" as 0, ".5" as 0.5, "-1" as -1) and round an accepted one to the
// nearest whole number, halves to the even neighbour.

// True when the whole text is one decimal number in the form the answers above read, with
// nothing before or after it: "2.5" and "-1" are, " 5", "5x", "1:30" and "" are not.
bool IsPlainNumber(std::string_view text);

// Silence length: accepted from 1 to 60 seconds.
SecondsAnswer ReadSilenceAnswer(std::string_view answer);

// Minimum track length: accepted when above 0 (".5" is accepted and becomes 0).
SecondsAnswer ReadMinTrackAnswer(std::string_view answer);

}  // namespace varnolt::wavesplit
