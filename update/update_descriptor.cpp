/*
 * Reads the update description's values from in-memory bytes with the classic profile rules and
 * formats them for display. The path forms read the whole file once and hand its bytes to the byte
 * forms. A file that cannot be opened reads as empty text, so it loads as SetupProgramNotListed
 * and yields no update lines. ReadText cuts each value to one less than its buffer size. The
 * version comparison, date and size helpers work only on the texts given to them.
 */
#include "update/update_descriptor.h"

#include <array>
#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/profile_file.h"
#include "update/update_constants.h"

namespace varnolt::update {
namespace {

using platform::ProfileValueForm;

// Index i holds the abbreviation of month i + 1, which FormatReleaseDate matches against the
// parsed month number.
constexpr std::array<const char*, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kYearCharacters = 4;
constexpr std::size_t kMonthCharacters = 2;
constexpr std::size_t kDayCharacters = 2;

std::string ReadText(const platform::ProfileText& text, std::string_view section,
                     std::string_view key, std::size_t buffer) {
  return text.Value(section, key, "", buffer, ProfileValueForm::Classic);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return file ? std::string(std::istreambuf_iterator<char>(file), {}) : std::string();
}

}  // namespace

LoadedDescriptor LoadUpdateDescriptor(const std::string& path, std::string_view product) {
  return ParseUpdateDescriptor(ReadWholeFile(path), product);
}

std::string ReadUpdateLine(const std::string& path, std::string_view product, int number) {
  const platform::ProfileText text(ReadWholeFile(path));
  // The key is "Update" followed by the number, so number 3 reads "Update3".
  return ReadText(text, product, kUpdateLineKey + std::to_string(number), kAddressBuffer);
}

LoadedDescriptor ParseUpdateDescriptor(std::string_view bytes, std::string_view product) {
  const platform::ProfileText text(bytes);
  LoadedDescriptor loaded;
  UpdateDescriptor& descriptor = loaded.Descriptor;
  descriptor.Stub = ReadText(text, kSettingsSection, kStubKey, kAddressBuffer);
  if (descriptor.Stub.empty()) {
    loaded.Outcome = DescriptorOutcome::SetupProgramNotListed;
    return loaded;
  }
  // The product's section must give each of these, in this order.
  const struct {
    std::string* Value;
    const char* Key;
    std::size_t Buffer;
  } required[] = {
      {&descriptor.Version, kVersionKey, kVersionBuffer},
      {&descriptor.Modified, kModifiedKey, kModifiedBuffer},
      {&descriptor.Location, kLocationKey, kAddressBuffer},
  };
  // The first empty value ends the parse, so the fields after it keep their empty defaults.
  for (const auto& [value, key, buffer] : required) {
    *value = ReadText(text, product, key, buffer);
    if (value->empty()) {
      loaded.Outcome = DescriptorOutcome::ProductNotListed;
      return loaded;
    }
  }
  // Neither number can fail: an absent key reads as 0.
  descriptor.Critical = text.Int(product, kCriticalKey, 0);
  descriptor.Size = text.Int(product, kSizeKey, 0);
  descriptor.StubSha256 = ReadText(text, kSettingsSection, kStubDigestKey, kAddressBuffer);
  descriptor.ArchiveSha256 = ReadText(text, product, kArchiveDigestKey, kAddressBuffer);
  return loaded;
}

std::vector<std::string> ReadUpdateLines(std::string_view bytes, std::string_view product) {
  const platform::ProfileText text(bytes);
  std::vector<std::string> lines;
  // There is no upper bound; reading stops at the first gap, so Update1, Update2 and Update4 yield
  // two lines.
  for (int number = 1;; ++number) {
    std::string line =
        ReadText(text, product, kUpdateLineKey + std::to_string(number), kAddressBuffer);
    if (line.empty()) {
      return lines;
    }
    lines.push_back(std::move(line));
  }
}

double LeadingDecimalNumber(std::string_view text) {
  std::size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
    ++end;
  }
  const std::size_t signEnd = end;
  bool point = false;
  bool digits = false;
  // A second point ends the scan, so "1.2.3" reads as 1.2; a lone "." has no digits and reads as
  // 0.
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) {
    return 0;
  }
  double number = 0;
  // from_chars takes no "+"; the sign is applied below.
  std::from_chars(text.data() + signEnd, text.data() + end, number);
  // The sign is skipped before parsing and applied here, so "-2.5" parses 2.5 and returns -2.5.
  return signEnd > 0 && text.front() == '-' ? -number : number;
}

bool IsNewerRelease(std::string_view releaseVersion, std::string_view programVersion) {
  return LeadingDecimalNumber(releaseVersion) > LeadingDecimalNumber(programVersion);
}

std::string FormatReleaseDate(std::string_view modified) {
  const std::string_view day = modified.size() > kDayCharacters
                                   ? modified.substr(modified.size() - kDayCharacters)
                                   : modified;
  // A text shorter than four characters gives all of itself as the year, so "15" formats as "15
  // 15" with an empty month between the blanks.
  const std::string_view year = modified.substr(0, kYearCharacters);
  const std::string_view monthText =
      modified.size() > kYearCharacters ? modified.substr(kYearCharacters, kMonthCharacters) : "";
  const double month = LeadingDecimalNumber(monthText);
  std::string abbreviation;
  for (std::size_t i = 0; i < kMonthAbbreviations.size(); ++i) {
    // Whole months compare exactly as doubles: "07" reads as 7 and picks "Jul", while "1.5"
    // matches none.
    if (month == static_cast<double>(i + 1)) {
      abbreviation = kMonthAbbreviations[i];
    }
  }
  return std::string(day) + " " + abbreviation + " " + std::string(year);
}

std::string FormatReleaseSize(std::int32_t size) {
  if (size == 0) {
    return {};
  }
  // Integer division truncates, so 1500 bytes shows ", 1 kb." and any size under 1024 shows ", 0
  // kb.".
  return ", " + std::to_string(size / kBytesPerKilobyte) + " kb.";
}

}  // namespace varnolt::update
