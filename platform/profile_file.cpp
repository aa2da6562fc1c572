/*
 * Reads and edits INI-style settings held as a vector of lines, one string per line without its
 * break. Every path starts from SplitLines, run either on a file read in binary mode or on text
 * held by ProfileText. FindSection and FindKey then find lines by names compared without regard to
 * ASCII case, and FormValue or FormInt shape the raw text after the first equals sign into the
 * returned value. ProfileEdit keeps the lines in memory between changes and marks them changed, so
 * Save writes only after a successful SetString or a removal. The one-shot write functions each
 * build and save one ProfileEdit.
 */
#include "platform/profile_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"

namespace varnolt::platform {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kBlanks = " \t";

// Only spaces and tabs count as blanks; an empty or all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The four-iterator std::equal also requires equal lengths, so "Main" matches "main" but not
// "Mains". Only A to Z are folded; every other byte, UTF-8 included, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Splits text into lines; a CR right before an LF belongs to the line break.
Lines SplitLines(std::string_view content) {
  Lines lines;
  std::size_t start = 0;
  // The loop stops once start passes the last byte, so a trailing LF adds no empty line: "a\nb\n"
  // gives two lines, and empty content gives none.
  while (start < content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string::npos) {
      end = content.size();
    }
    std::string line(content.substr(start, end - start));
    // end < content.size() means an LF was found; a CR at the very end of the content, with no LF
    // after it, stays in the line.
    if (!line.empty() && line.back() == '\r' && end < content.size()) {
      line.pop_back();
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::optional<Lines> ReadLines(const std::string& filePath) {
  // Binary mode keeps CR bytes as they are, so SplitLines alone decides which of them belong to
  // line breaks.
  std::ifstream file(filePath, std::ios::binary);
  // A missing or unreadable file gives nothing, which readers turn into their fallback and
  // ProfileEdit into an empty file.
  if (!file) {
    return std::nullopt;
  }
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  return SplitLines(content);
}

// Replaces the file whole (atomic_file.h): a full disk or a failing write never leaves a
// cut-off settings file.
bool WriteLines(const std::string& filePath, const Lines& lines) {
  std::string text;
  // Every line, the last included, is followed by an LF, so a saved file always ends with a line
  // break and holds no CR LF pairs.
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return !ReplaceFileContents(filePath, text).Failed();
}

// The name of the section a "[name]" line opens, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') {
    return std::nullopt;
  }
  line.remove_prefix(1);
  // Blanks inside the brackets are dropped: "[ Main ]" gives "Main". Without a closing bracket the
  // rest of the line is taken as the name.
  return Trim(line.substr(0, line.find(']')));
}

// The key of a "key=value" line, or nothing for a line without an equals sign.
std::optional<std::string_view> KeyName(std::string_view line) {
  // Only the first equals sign separates key from value, so "a=b=c" has the key "a" and the value
  // "b=c".
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  return Trim(line.substr(0, equals));
}

struct SectionRange {
  std::size_t Header;  // index of the "[name]" line
  std::size_t End;     // index of the next section's header, or the line count
};

// Returns the first matching section at or after from; its range ends at the next header of any
// name, so a repeated section name forms a separate range.
std::optional<SectionRange> FindSection(const Lines& lines, std::string_view section,
                                        std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (!name || !SameName(*name, section)) {
      continue;
    }
    std::size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end])) {
      ++end;
    }
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const Lines& lines, SectionRange range, std::string_view key) {
  // The first matching key in the section wins; later lines with the same key are neither read nor
  // changed.
  for (std::size_t i = range.Header + 1; i < range.End; ++i) {
    const auto name = KeyName(lines[i]);
    if (name && SameName(*name, key)) {
      return i;
    }
  }
  return std::nullopt;
}

// Where a new key goes: right after the section's last line that is not blank, so that
// blank lines separating it from the next section stay where they are.
std::size_t EndOfSectionContent(const Lines& lines, SectionRange range) {
  std::size_t end = range.End;
  // Example: header at 0, "a=1" at 1, a blank line at 2 and End 3: end steps from 3 to 2 and
  // stops, so a new key goes in at index 2, before the blank line. An empty section gives Header +
  // 1.
  while (end > range.Header + 1 && Trim(lines[end - 1]).empty()) {
    --end;
  }
  return end;
}

// The raw text after the key's equals sign, or nothing when section or key is missing.
std::optional<std::string> FindValueIn(const Lines& lines, std::string_view section,
                                       std::string_view key) {
  // Only the first section with the name is searched, so a key found only in a later section of
  // the same name reads as missing.
  const auto range = FindSection(lines, section);
  const auto line = range ? FindKey(lines, *range, key) : std::nullopt;
  if (!line) {
    return std::nullopt;
  }
  const std::string& text = lines[*line];
  // The line holds an equals sign, since FindKey matched it through KeyName. Blanks after the sign
  // are kept here; trimming is left to FormValue.
  return text.substr(text.find('=') + 1);
}

// The same for a file; nothing when it cannot be read.
std::optional<std::string> FindValue(const std::string& filePath, std::string_view section,
                                     std::string_view key) {
  const auto lines = ReadLines(filePath);
  return lines ? FindValueIn(*lines, section, key) : std::nullopt;
}

std::string_view WithoutQuotes(std::string_view text) {
  // Only matching marks at both ends are removed: "'x'" gives x, a value opening with a double and
  // closing with a single quotation mark keeps both, and a lone mark stays.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::int32_t LeadingWholeNumber(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kSmallest = std::numeric_limits<std::int32_t>::min();
  std::int64_t number = 0;
  // A sign without digits, or any text that does not start with a digit, leaves number at 0.
  for (const char c : text) {
    if (c < '0' || c > '9') {
      break;
    }
    // The running number is held at one above the int32 maximum, so it cannot overflow int64 and
    // still reaches the minimum once negated: "-3000000000" holds at 2147483648 and becomes
    // -2147483648, while "5000000000" is clamped to 2147483647.
    number = std::min<std::int64_t>(number * 10 + (c - '0'), kLargest + 1);
  }
  number = negative ? -number : number;
  return static_cast<std::int32_t>(std::clamp(number, kSmallest, kLargest));
}

}  // namespace

std::string CutText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) {
    return std::string(text);
  }
  // text[maxBytes] exists because the text is longer here. Example: "aé" is the bytes 61 C3 A9;
  // with maxBytes 2, text[2] is A9, a continuation byte, so size steps back to 1, where C3 starts
  // a character, and the result is "a".
  std::size_t size = maxBytes;
  // Step back over UTF-8 continuation bytes so that no character is split.
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
    --size;
  }
  return std::string(text.substr(0, size));
}

std::string ReadProfileString(const std::string& filePath, std::string_view section,
                              std::string_view key, std::string_view fallback,
                              std::size_t bufferSize) {
  return ReadProfileValue(filePath, section, key, fallback, bufferSize, ProfileValueForm::Verbatim);
}

namespace {

std::string FormValue(const std::optional<std::string>& value, std::string_view fallback,
                      std::size_t bufferSize, ProfileValueForm form) {
  // One byte of the buffer is kept for the terminating zero, so 1024 allows 1023 bytes; a size of
  // 0 gives an empty result, fallback included.
  const std::size_t limit = bufferSize == 0 ? 0 : bufferSize - 1;
  if (!value) {
    // The fallback is cut as well, but never trimmed or unquoted.
    return CutText(fallback, limit);
  }
  std::string_view text = *value;
  if (form == ProfileValueForm::Classic) {
    // Trimming comes before unquoting, so a quoted value with blanks around the marks still loses
    // its marks, while blanks inside them stay.
    text = WithoutQuotes(Trim(text));
  }
  return CutText(text, limit);
}

std::int32_t FormInt(const std::optional<std::string>& value, std::int32_t fallback) {
  // A value that is present but does not start with a number gives 0, not fallback; only a missing
  // file, section or key gives fallback.
  return value ? LeadingWholeNumber(WithoutQuotes(Trim(*value))) : fallback;
}

}  // namespace

std::string ReadProfileValue(const std::string& filePath, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             std::size_t bufferSize, ProfileValueForm form) {
  return FormValue(FindValue(filePath, section, key), fallback, bufferSize, form);
}

std::int32_t ReadProfileInt(const std::string& filePath, std::string_view section,
                            std::string_view key, std::int32_t fallback) {
  return FormInt(FindValue(filePath, section, key), fallback);
}

ProfileText::ProfileText(std::string_view content) : lines_(SplitLines(content)) {}

std::string ProfileText::Value(std::string_view section, std::string_view key,
                               std::string_view fallback, std::size_t bufferSize,
                               ProfileValueForm form) const {
  return FormValue(FindValueIn(lines_, section, key), fallback, bufferSize, form);
}

std::int32_t ProfileText::Int(std::string_view section, std::string_view key,
                              std::int32_t fallback) const {
  return FormInt(FindValueIn(lines_, section, key), fallback);
}

// A missing or unreadable file starts the edit with no lines, so the first SetString creates the
// file on Save.
ProfileEdit::ProfileEdit(std::string filePath)
    : filePath_(std::move(filePath)), lines_(ReadLines(filePath_).value_or(Lines{})) {}

bool ProfileEdit::SetString(std::string_view section, std::string_view key,
                            std::string_view value) {
  // The checks run before any change, so a rejected call leaves both lines_ and changed_ as they
  // were. A "]" in a section name or an "=" in a key would end the name early when it is read
  // back.
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos || HasLineBreak(key) ||
      key.find('=') != std::string_view::npos || HasLineBreak(value)) {
    return false;
  }
  std::string entry = std::string(key) + "=" + std::string(value);
  const auto range = FindSection(lines_, section);
  if (!range) {
    // A new section goes at the end of the file together with its key, with no blank line added
    // before it.
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(entry));
  } else if (const auto line = FindKey(lines_, *range, key)) {
    // Replacing keeps the line's position; the key is written with the spelling passed here, which
    // may differ in case from the old one.
    lines_[*line] = std::move(entry);
  } else {
    const auto at = EndOfSectionContent(lines_, *range);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  }
  changed_ = true;
  return true;
}

void ProfileEdit::RemoveSection(std::string_view section) {
  // The search restarts from the top after each erase, since erasing shifts later indices; the
  // loop ends when no section of that name is left.
  while (const auto range = FindSection(lines_, section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->Header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->End));
    changed_ = true;
  }
}

bool ProfileEdit::Save() const {
  // Nothing changed means nothing to write, which counts as success, so removing a missing section
  // from a missing file returns true without creating the file.
  return !changed_ || WriteLines(filePath_, lines_);
}

bool WriteProfileString(const std::string& filePath, std::string_view section, std::string_view key,
                        std::string_view value) {
  ProfileEdit edit(filePath);
  // A rejected SetString short-circuits, so Save never runs and the file stays untouched.
  return edit.SetString(section, key, value) && edit.Save();
}

bool RemoveProfileSection(const std::string& filePath, std::string_view section) {
  ProfileEdit edit(filePath);
  edit.RemoveSection(section);
  return edit.Save();
}

}  // namespace varnolt::platform
