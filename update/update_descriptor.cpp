#include "update/update_descriptor.h"

#include <array>
#include <charconv>

#include "platform/profile_file.h"
#include "update/update_constants.h"

namespace varnolt::update {
namespace {

using platform::ProfileValueForm;

constexpr std::array<const char*, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kYearCharacters = 4;
constexpr std::size_t kMonthCharacters = 2;
constexpr std::size_t kDayCharacters = 2;

std::string ReadText(const std::string& path, std::string_view section, std::string_view key,
                     std::size_t buffer) {
  return platform::ReadProfileValue(path, section, key, "", buffer, ProfileValueForm::Classic);
}

}  // namespace

LoadedDescriptor LoadUpdateDescriptor(const std::string& path, std::string_view product) {
  LoadedDescriptor loaded;
  UpdateDescriptor& descriptor = loaded.Descriptor;
  descriptor.Stub = ReadText(path, kSettingsSection, kStubKey, kAddressBuffer);
  if (descriptor.Stub.empty()) {
    loaded.Outcome = DescriptorOutcome::SetupProgramNotListed;
    return loaded;
  }
  descriptor.Version = ReadText(path, product, kVersionKey, kVersionBuffer);
  if (descriptor.Version.empty()) {
    loaded.Outcome = DescriptorOutcome::ProductNotListed;
    return loaded;
  }
  descriptor.Modified = ReadText(path, product, kModifiedKey, kModifiedBuffer);
  if (descriptor.Modified.empty()) {
    loaded.Outcome = DescriptorOutcome::ProductNotListed;
    return loaded;
  }
  descriptor.Location = ReadText(path, product, kLocationKey, kAddressBuffer);
  if (descriptor.Location.empty()) {
    loaded.Outcome = DescriptorOutcome::ProductNotListed;
    return loaded;
  }
  descriptor.Critical = platform::ReadProfileInt(path, product, kCriticalKey, 0);
  descriptor.Size = platform::ReadProfileInt(path, product, kSizeKey, 0);
  descriptor.StubSha256 = ReadText(path, kSettingsSection, kStubDigestKey, kAddressBuffer);
  descriptor.ArchiveSha256 = ReadText(path, product, kArchiveDigestKey, kAddressBuffer);
  return loaded;
}

std::string ReadUpdateLine(const std::string& path, std::string_view product, int number) {
  return ReadText(path, product, kUpdateLineKey + std::to_string(number), kAddressBuffer);
}

double LeadingDecimalNumber(std::string_view text) {
  std::size_t end = 0;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
    ++end;
  }
  const std::size_t signEnd = end;
  bool point = false;
  bool digits = false;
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
  return signEnd > 0 && text.front() == '-' ? -number : number;
}

bool IsNewerRelease(std::string_view releaseVersion, std::string_view programVersion) {
  return LeadingDecimalNumber(releaseVersion) > LeadingDecimalNumber(programVersion);
}

std::string FormatReleaseDate(std::string_view modified) {
  const std::string_view day = modified.size() > kDayCharacters
                                   ? modified.substr(modified.size() - kDayCharacters)
                                   : modified;
  const std::string_view year = modified.substr(0, kYearCharacters);
  const std::string_view monthText =
      modified.size() > kYearCharacters ? modified.substr(kYearCharacters, kMonthCharacters) : "";
  const double month = LeadingDecimalNumber(monthText);
  std::string abbreviation;
  for (std::size_t i = 0; i < kMonthAbbreviations.size(); ++i) {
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
  return ", " + std::to_string(size / kBytesPerKilobyte) + " kb.";
}

}  // namespace varnolt::update
