#pragma once

// DOS-style file attributes on Linux.
//
// A folder entry counts as hidden when its name begins with "." (the Unix convention) or
// when the hidden bit is set in its "user.DOSATTRIB" extended attribute, where Linux file
// servers keep the attributes Windows clients set. Setting the attribute writes that
// extended attribute where the file system allows it.

#include <string>

namespace varnolt::platform {

inline constexpr unsigned kDosHidden = 0x02;
inline constexpr unsigned kDosSystem = 0x04;

// The DOS attribute bits stored for path, 0 when none are stored or readable.
unsigned StoredDosAttributes(const std::string& path);

// True when the entry at path is hidden (see above). "." and ".." are never hidden.
bool IsHiddenEntry(const std::string& path);

// True when the entry is marked as a system file in its stored DOS attributes.
bool IsSystemEntry(const std::string& path);

// Sets the hidden bit in the stored DOS attributes, keeping the other bits. Returns false
// when the file system refuses extended attributes.
bool SetHiddenAttribute(const std::string& path);

}  // namespace varnolt::platform
