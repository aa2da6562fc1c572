/*
 * Reads and writes the DOS attribute bits kept in the user.DOSATTRIB extended attribute, and uses
 * the hidden and system bits, together with a leading dot in the name, to judge whether an entry
 * is hidden. Reading parses both stored forms; setting writes the text form, with the hidden bit
 * added to the bits already stored.
 */
#include "platform/file_attributes.h"

#include <sys/xattr.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/path.h"

namespace varnolt::platform {
namespace {

constexpr char kDosAttributeName[] = "user.DOSATTRIB";

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  // Bytes 01 02 00 00, for example, give 0x201.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The attribute comes in two forms: the older text form "0x22", and a binary record
// that starts with its version twice (16 bits each); versions 1 and 2 put the attribute
// bits next, versions 3 to 5 put a word of validity flags before them.
unsigned ParseDosAttribute(const unsigned char* value, std::size_t size) {
  // In the text form, for example "0x1F", digits are read until a NUL or a non-hex character,
  // giving 31; past eight digits the first ones shift out.
  if (size >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    unsigned bits = 0;
    for (std::size_t i = 2; i < size && value[i] != '\0'; ++i) {
      const char c = static_cast<char>(value[i]);
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        break;
      }
      bits = bits << 4 | digit;
    }
    return bits;
  }
  // A binary record shorter than 8 bytes, or of a version other than 1 to 5, gives no bits.
  if (size < 8) {
    return 0;
  }
  const unsigned version = value[0] | static_cast<unsigned>(value[1]) << 8;
  if (version == 1 || version == 2) {
    return LittleEndian32(value + 4);
  }
  if (version >= 3 && version <= 5 && size >= 12) {
    return LittleEndian32(value + 8);
  }
  return 0;
}

}  // namespace

unsigned StoredDosAttributes(const std::string& path) {
  std::array<unsigned char, 256> value{};
  const ssize_t size = getxattr(path.c_str(), kDosAttributeName, value.data(), value.size());
  // A missing attribute, one longer than 256 bytes, or a file system without extended attributes
  // makes getxattr fail, which reads as no bits.
  if (size <= 0) {
    return 0;
  }
  return ParseDosAttribute(value.data(), static_cast<std::size_t>(size));
}

bool IsHiddenEntry(const std::string& path) {
  const std::string_view name = FileNameOf(path);
  if (name != "." && name != ".." && !name.empty() && name.front() == '.') {
    return true;
  }
  return (StoredDosAttributes(path) & kDosHidden) != 0;
}

bool IsSystemEntry(const std::string& path) {
  return (StoredDosAttributes(path) & kDosSystem) != 0;
}

bool SetHiddenAttribute(const std::string& path) {
  std::array<char, 16> text{};
  const int length =
      std::snprintf(text.data(), text.size(), "0x%x", StoredDosAttributes(path) | kDosHidden);
  // length leaves out the NUL, so none is stored; the result is false when setxattr fails.
  return setxattr(path.c_str(), kDosAttributeName, text.data(), static_cast<std::size_t>(length),
                  0) == 0;
}

}  // namespace varnolt::platform
