/*
 * Converts update scripts to and from the hex trailer at the end of zsetup's file, and parses the
 * script text into commands. DecodeTrailer reads the final eight-digit count with ReadCount, lets
 * CheckCount vet it, then turns the digit pairs before it back into bytes; EncodeTrailer builds
 * the same layout. ParseScript splits on CR LF, trims each line and hands it to ReadCommand, which
 * matches the first word against kCommandShapes, reads arguments with ReadArguments and checks how
 * many there are. Nothing keeps state between calls.
 */
#include "update_script/update_script.h"

#include <array>
#include <optional>

namespace varnolt::update_script {
namespace {

// Indexed by a nibble's value 0 to 15, so encoding always yields upper-case digits.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// Only space and tab: lines have already been split at CR LF.
constexpr std::string_view kBlanks = " \t";

// The value of an upper-case hexadecimal digit, or nothing for any other byte (the
// trailer is written in upper case only, so a small letter means a damaged file).
std::optional<unsigned> HexValue(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    return static_cast<unsigned>(byte - '0');
  }
  if (byte >= 'A' && byte <= 'F') {
    return static_cast<unsigned>(byte - 'A' + 10);
  }
  return std::nullopt;
}

// Each digit shifts four bits in, so eight digits fill exactly 32 bits; "00000028" gives 0x28 =
// 40. An empty span gives 0.
std::optional<std::uint32_t> ReadCount(std::span<const std::uint8_t> digits) {
  std::uint32_t count = 0;
  for (const std::uint8_t byte : digits) {
    const auto value = HexValue(byte);
    if (!value) {
      return std::nullopt;
    }
    count = count << 4 | *value;
  }
  return count;
}

// Checks the count against what a trailer may hold; returns why it cannot be one.
ScriptFailure CheckCount(std::uint32_t count) {
  // The count is in hex digits, two per script byte: 40 passes as 20 bytes, 41 is OddLength, and a
  // count above 2 MiB of digits exceeds kMaxScriptBytes.
  if (count == 0) {
    return ScriptProblem::EmptyScript;
  }
  if (count % 2 != 0) {
    return {ScriptProblem::OddLength, 0, std::to_string(count)};
  }
  if (count / 2 > kMaxScriptBytes) {
    return {ScriptProblem::LengthBeyondAnyScript, 0, std::to_string(count)};
  }
  return {};
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Tab is allowed because it separates arguments; bytes below 0x20 and DEL are refused, while bytes
// from 0x80 up pass because they are compared as unsigned.
bool HoldsControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

// Values holds what was read before a problem stopped reading; callers look at Problem first.
struct Arguments {
  std::vector<std::string> Values;
  ScriptProblem Problem = ScriptProblem::None;
};

// Reads the arguments after the command word: "quoted text" or bare words.
Arguments ReadArguments(std::string_view rest) {
  Arguments arguments;
  while (true) {
    const auto start = rest.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
      return arguments;
    }
    rest.remove_prefix(start);
    std::string_view value;
    if (rest.front() == '"') {
      // The search starts after the opening quote, so a quoted value may hold blanks: `"a b" c`
      // gives "a b", then c.
      const auto close = rest.find('"', 1);
      if (close == std::string_view::npos) {
        arguments.Problem = ScriptProblem::UnclosedQuote;
        return arguments;
      }
      value = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
      // A closing quote must be followed by a blank or the line's end, so `"a"b` is refused.
      if (!rest.empty() && kBlanks.find(rest.front()) == std::string_view::npos) {
        arguments.Problem = ScriptProblem::TextAfterQuote;
        return arguments;
      }
    } else {
      // A bare word runs to the next blank, or to the end when there is none, and is never empty
      // because it starts on a non-blank.
      value = rest.substr(0, rest.find_first_of(kBlanks));
      rest.remove_prefix(value.size());
      if (value.find('"') != std::string_view::npos) {
        arguments.Problem = ScriptProblem::QuoteInsideArgument;
        return arguments;
      }
    }
    // Only `""` reaches this with an empty value.
    if (value.empty()) {
      arguments.Problem = ScriptProblem::EmptyArgument;
      return arguments;
    }
    arguments.Values.emplace_back(value);
  }
}

struct CommandShape {
  std::string_view Word;
  CommandKind Kind;
  std::size_t ArgumentCount;
  std::string_view Usage;
};

// ArgumentCount must match exactly; Usage becomes the Subject of WrongArguments.
constexpr std::array<CommandShape, 6> kCommandShapes = {{
    {kSleepWord, CommandKind::Sleep, 1, "SLEEP seconds"},
    {kExtractWord, CommandKind::Extract, 2, "EXTRACT \"archive\" \"folder\""},
    {kCopyWord, CommandKind::Copy, 2, "COPY \"from\" \"to\""},
    {kDeleteWord, CommandKind::Delete, 1, "DELETE \"path\""},
    {kRunWord, CommandKind::Run, 1, "RUN \"program\""},
    {kRemoveSetupWord, CommandKind::RemoveSetup, 0, "REMOVESETUP"},
}};

std::optional<unsigned> ReadSeconds(std::string_view text) {
  // Nine digits keep the value below one billion, so the loop cannot overflow a 32-bit unsigned;
  // "060" is read as 60, and "61" is refused by the limit.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  unsigned seconds = 0;
  for (const char digit : text) {
    seconds = seconds * 10 + static_cast<unsigned>(digit - '0');
  }
  return seconds <= kMaxSleepSeconds ? std::optional(seconds) : std::nullopt;
}

// Reads one non-empty, trimmed line into command, or returns why it is no command.
ScriptFailure ReadCommand(std::string_view line, SetupCommand& command) {
  // Control characters are refused before the word is read, so a stray LF inside a line is caught
  // here.
  if (HoldsControlCharacter(line)) {
    return ScriptProblem::ControlCharacter;
  }
  // Matching is exact and case-sensitive, so "sleep" is an UnknownCommand.
  const std::string_view word = line.substr(0, line.find_first_of(kBlanks));
  const CommandShape* shape = nullptr;
  for (const auto& candidate : kCommandShapes) {
    if (candidate.Word == word) {
      shape = &candidate;
    }
  }
  if (shape == nullptr) {
    return {ScriptProblem::UnknownCommand, 0, std::string(word)};
  }
  auto arguments = ReadArguments(line.substr(word.size()));
  if (arguments.Problem != ScriptProblem::None) {
    return arguments.Problem;
  }
  if (arguments.Values.size() != shape->ArgumentCount) {
    return {ScriptProblem::WrongArguments, 0, std::string(shape->Usage)};
  }
  command.Kind = shape->Kind;
  // SLEEP stores only Seconds; First and Second stay empty.
  if (shape->Kind == CommandKind::Sleep) {
    const auto seconds = ReadSeconds(arguments.Values[0]);
    if (!seconds) {
      return ScriptProblem::BadSleepSeconds;
    }
    command.Seconds = *seconds;
    return {};
  }
  // REMOVESETUP has no arguments and leaves First and Second empty.
  if (!arguments.Values.empty()) {
    command.First = std::move(arguments.Values[0]);
  }
  if (arguments.Values.size() > 1) {
    command.Second = std::move(arguments.Values[1]);
  }
  return {};
}

}  // namespace

// Gives the count plus the eight count digits: "00000028" gives 48 bytes. Because a valid count is
// never 0, 0 can mean no trailer.
std::size_t TrailerSizeFromCount(std::span<const std::uint8_t> lastEight) {
  if (lastEight.size() != kTrailerCountDigits) {
    return 0;
  }
  const auto count = ReadCount(lastEight);
  if (!count || CheckCount(*count).Failed()) {
    return 0;
  }
  return *count + kTrailerCountDigits;
}

TrailerReading DecodeTrailer(std::span<const std::uint8_t> fileEnd) {
  TrailerReading reading;
  if (fileEnd.size() < kTrailerCountDigits) {
    reading.Failure = ScriptProblem::FileTooShort;
    return reading;
  }
  const auto count = ReadCount(fileEnd.last(kTrailerCountDigits));
  if (!count) {
    reading.Failure = ScriptProblem::NoTrailer;
    return reading;
  }
  reading.Failure = CheckCount(*count);
  if (reading.Failure.Failed()) {
    return reading;
  }
  // The size is known to be at least eight here, so the subtraction cannot wrap.
  if (*count > fileEnd.size() - kTrailerCountDigits) {
    reading.Failure = {ScriptProblem::LengthBeyondFile, 0, std::to_string(*count)};
    return reading;
  }
  // The count digits just before the final eight; CheckCount made the count even, so digits[i + 1]
  // is always in range.
  const auto digits = fileEnd.last(*count + kTrailerCountDigits).first(*count);
  reading.Script.reserve(*count / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const auto high = HexValue(digits[i]);
    const auto low = HexValue(digits[i + 1]);
    if (!high || !low) {
      // A failed reading never carries partly decoded bytes.
      reading.Script.clear();
      reading.Failure = ScriptProblem::NotHexDigit;
      return reading;
    }
    reading.Script.push_back(static_cast<char>(*high << 4 | *low));
  }
  return reading;
}

// The value is wrapped as it stands, with no escaping.
std::string QuoteArgument(std::string_view value) {
  return "\"" + std::string(value) + "\"";
}

std::string HexEncode(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes are taken as unsigned, so 0x80 and above index 8 to F rather than a negative position;
    // the high nibble comes first.
    hex.push_back(kHexDigits[byte >> 4]);
    hex.push_back(kHexDigits[byte & 0xF]);
  }
  return hex;
}

std::string EncodeTrailer(std::string_view script) {
  std::string trailer = HexEncode(script);
  // The count is taken before the digits are appended, so it covers the hex script alone.
  const std::size_t count = trailer.size();
  for (std::size_t digit = kTrailerCountDigits; digit > 0; --digit) {
    // Most significant digit first: digit 8 shifts 28 bits, digit 1 none, so 40 digits end in
    // "00000028".
    trailer.push_back(kHexDigits[(count >> (4 * (digit - 1))) & 0xF]);
  }
  return trailer;
}

// lineNumber counts empty lines as well, so reported numbers match the text; a last line without
// CR LF is still read, and an empty script gives no commands and no errors.
SetupScript ParseScript(std::string_view script) {
  SetupScript parsed;
  int lineNumber = 0;
  while (true) {
    ++lineNumber;
    const auto end = script.find(kLineEnd);
    const std::string_view line = Trim(script.substr(0, end));
    if (!line.empty()) {
      SetupCommand command;
      command.LineNumber = lineNumber;
      command.Line = std::string(line);
      ScriptFailure failure = ReadCommand(line, command);
      if (!failure.Failed()) {
        parsed.Commands.push_back(std::move(command));
      } else {
        parsed.Errors.push_back({lineNumber, std::string(line), std::move(failure)});
      }
    }
    if (end == std::string_view::npos) {
      return parsed;
    }
    script.remove_prefix(end + kLineEnd.size());
  }
}

bool ChangesApplication(CommandKind kind) {
  return kind == CommandKind::Extract || kind == CommandKind::Copy || kind == CommandKind::Delete;
}

}  // namespace varnolt::update_script
