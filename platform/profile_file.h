#pragma once

// Settings files in the INI form: "[Section]" lines, each followed by "key=value" lines.
//
// Section and key names are matched without regard to ASCII case, and each value is kept
// byte for byte on a line of its own after its key and an equals sign. A write changes
// only the line it concerns: a key of an existing section is replaced where it stands, a
// new key is appended at the end of its section, a new section at the end of the file,
// and every other line is left as it is. Files with LF or CR LF line breaks are read;
// every write saves the file with LF line breaks.
//
// Each operation reads the whole file and a write saves it whole again: these files hold
// a few dozen lines. Several writes that belong together go through one ProfileEdit, which
// saves the file once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::platform {

// The buffer size the program reads each value of its settings file (Varnolt.ini) with,
// the window's inputs and the update server's host and key alike: a value holds at most
// 1023 bytes.
inline constexpr std::size_t kSettingsValueBuffer = 1024;

// The value of key in section, or fallback when the file, the section or the key is
// missing. The result is cut to bufferSize - 1 bytes, as a read into a buffer of that
// size would be (never inside a UTF-8 character).
std::string ReadProfileString(const std::string& filePath, std::string_view section,
                              std::string_view key, std::string_view fallback,
                              std::size_t bufferSize);

// How a read returns a value. Settings keep values byte for byte (Verbatim), so that a
// user's text round-trips unchanged. Files written by others, such as the update
// description, follow the classic profile reader's rules (Classic): blanks around the
// value are dropped, and a value enclosed in matching double or single quotation marks
// loses them.
enum class ProfileValueForm { Verbatim, Classic };

// ReadProfileString with a chosen form; the cut to bufferSize - 1 bytes comes last.
std::string ReadProfileValue(const std::string& filePath, std::string_view section,
                             std::string_view key, std::string_view fallback,
                             std::size_t bufferSize, ProfileValueForm form);

// The whole decimal number the value begins with (an optional sign, then digits, after any
// blanks), 0 when it does not begin with one, and fallback when the key is missing. Values
// beyond the 32-bit range are held at its ends.
std::int32_t ReadProfileInt(const std::string& filePath, std::string_view section,
                            std::string_view key, std::int32_t fallback);

// A profile text held in memory, read by the same rules as a file: for texts that must be
// read exactly as they were received and checked, never from a file someone could change
// in between. The text is split into lines once.
class ProfileText {
 public:
  explicit ProfileText(std::string_view content);

  // As ReadProfileValue and ReadProfileInt.
  std::string Value(std::string_view section, std::string_view key, std::string_view fallback,
                    std::size_t bufferSize, ProfileValueForm form) const;
  std::int32_t Int(std::string_view section, std::string_view key, std::int32_t fallback) const;

 private:
  std::vector<std::string> lines_;
};

// Sets key in section to value, creating the file, the section and the key as needed.
// A key or value holding a line break, or a section name holding one or "]", cannot be
// stored on one line; such a write changes nothing and returns false, as does a file
// that cannot be written.
bool WriteProfileString(const std::string& filePath, std::string_view section, std::string_view key,
                        std::string_view value);

// Removes every section of that name with all its lines. Returns false only when the
// file exists and cannot be rewritten.
bool RemoveProfileSection(const std::string& filePath, std::string_view section);

// Several changes to one file, saved in one go: the file is read when the edit starts,
// each change applies to its lines in memory by the rules of WriteProfileString and
// RemoveProfileSection, and Save replaces the file whole, once.
class ProfileEdit {
 public:
  explicit ProfileEdit(std::string filePath);

  // False, changing nothing, for what cannot be stored on one line (see below).
  bool SetString(std::string_view section, std::string_view key, std::string_view value);
  // Removes every section of that name with all its lines.
  void RemoveSection(std::string_view section);
  // Writes the file when anything changed. False when it cannot be written.
  [[nodiscard]] bool Save() const;

 private:
  std::string filePath_;
  std::vector<std::string> lines_;
  bool changed_ = false;
};

// Cuts text to at most maxBytes bytes without splitting a UTF-8 character.
std::string CutText(std::string_view text, std::size_t maxBytes);

}  // namespace varnolt::platform
