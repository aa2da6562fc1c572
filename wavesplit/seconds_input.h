#pragma once

// Reading the user's answers to the two seconds prompts that precede every run. The
// window's input boxes and the command line's --silence and --min options take the same
// answers and give the same messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolt::wavesplit {

inline constexpr std::int64_t kDefaultSilenceSeconds = 3;
inline constexpr std::int64_t kDefaultMinTrackSeconds = 30;
inline constexpr double kMinSilenceSeconds = 1;
inline constexpr double kMaxSilenceSeconds = 60;

struct SecondsAnswer {
  bool Accepted = false;
  std::int64_t Seconds = 0;  // the answer rounded to a whole number, when accepted
  std::string Message;       // the message-box text, when refused
};

// The decimal number at the start of the answer after any leading blanks ("5x" reads as
// 5, "x5" and "" as 0, ".5" as 0.5, "-1" as -1).
double ReadLeadingNumber(std::string_view answer);

// Rounds to the nearest whole number, halves to the even neighbour.
std::int64_t RoundHalfToEven(double value);

// Silence length: accepted from 1 to 60 seconds.
SecondsAnswer ReadSilenceAnswer(std::string_view answer);

// Minimum track length: accepted when above 0 (".5" is accepted and becomes 0).
SecondsAnswer ReadMinTrackAnswer(std::string_view answer);

}  // namespace varnolt::wavesplit
