/*
 * Reads the answers to the silence and minimum-track prompts: it skips leading blanks, takes the
 * longest decimal prefix, converts it with strtod, checks its range and rounds an accepted value.
 * IsPlainNumber uses the same prefix scanner to test whether a whole text is a number.
 */
#include "wavesplit/seconds_input.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace varnolt::wavesplit {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the longest prefix of text that is a decimal number: an optional sign,
// digits with at most one point, and an optional exponent.
std::size_t NumberPrefixLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  // Counts digits on both sides of the point, so a lone sign, a lone "." or "+." gives no number
  // at all.
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) {
    ++i, ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      ++i, ++digits;
    }
  }
  if (digits == 0) {
    return 0;
  }
  // The exponent is taken only when a digit follows the "e" and its optional sign; in "5e" and
  // "5e+" the prefix stops before the "e", so its length is 1.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) {
        ++j;
      }
      i = j;
    }
  }
  return i;
}

std::string RefusalText(std::string_view answer, std::string_view advice) {
  std::string text = "The value, '";
  text += answer;
  text += "' is not a valid amount of seconds. ";
  text += advice;
  return text;
}

double ReadLeadingNumber(std::string_view answer) {
  while (!answer.empty() && IsBlank(answer.front())) {
    answer.remove_prefix(1);
  }
  // strtod sees only the prefix, so trailing text such as "x" or ":30" never reaches it.
  const std::string number(answer.substr(0, NumberPrefixLength(answer)));
  if (number.empty()) {
    return 0;
  }
  const double value = std::strtod(number.c_str(), nullptr);
  // An overflowing prefix such as "1e400" becomes the largest double with its sign, which fails
  // every range check below.
  return std::isfinite(value) ? value : std::copysign(std::numeric_limits<double>::max(), value);
}

std::int64_t RoundHalfToEven(double value) {
  constexpr double kLimit = 9.2e18;  // keeps the conversion inside the 64-bit range
  // Under the default rounding mode nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<std::int64_t>(std::nearbyint(std::fmax(-kLimit, std::fmin(kLimit, value))));
}

}  // namespace

bool IsPlainNumber(std::string_view text) {
  return !text.empty() && NumberPrefixLength(text) == text.size();
}

SecondsAnswer ReadSilenceAnswer(std::string_view answer) {
  const double number = ReadLeadingNumber(answer);
  // The range is checked before rounding: "0.7" is refused even though it would round to 1, "60.4"
  // is accepted as 60, and "60.5" is refused.
  if (number < kMinSilenceSeconds || number > kMaxSilenceSeconds) {
    return {false, 0, RefusalText(answer, "Please enter a number between 1 and 60.")};
  }
  return {true, RoundHalfToEven(number), {}};
}

SecondsAnswer ReadMinTrackAnswer(std::string_view answer) {
  const double number = ReadLeadingNumber(answer);
  if (!(number > 0)) {
    return {false, 0, RefusalText(answer, "Please enter at least 1 second.")};
  }
  return {true, RoundHalfToEven(number), {}};
}

}  // namespace varnolt::wavesplit
