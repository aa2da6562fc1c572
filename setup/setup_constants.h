#pragma once

// The fixed values of the setup program zsetup, in one place.

#include <cstddef>
#include <string_view>

namespace varnolt::setup {

// The trailer ends with the length of the hex script as eight upper-case hex digits.
inline constexpr std::size_t kTrailerCountDigits = 8;

// A script holds a pause, a few update lines of at most 2047 characters each, a restart
// line and the closing line. One mebibyte is far beyond any real script; the count at
// the end of the file is untrusted, so a larger one is refused before anything is read.
inline constexpr std::size_t kMaxScriptBytes = 1024 * 1024;

// A pause longer than this is taken for a corrupt script: zsetup must never hang.
inline constexpr unsigned kMaxSleepSeconds = 60;

// The log a user can read, in the application folder.
inline constexpr std::string_view kLogFileName = "zsetup.log";

// Hidden names zsetup gives its own working entries inside the folders it updates.
inline constexpr std::string_view kStagingPrefix = ".zsetup-staging-";
inline constexpr std::string_view kBackupPrefix = ".zsetup-old-";
inline constexpr std::string_view kCopyPrefix = ".zsetup-new-";

// The temporary download folder the updater makes in the application folder: "STP"
// followed by hexadecimal digits.
inline constexpr std::string_view kDownloadFolderPrefix = "STP";

// Exit statuses of zsetup.
inline constexpr int kExitApplied = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitNoScript = 2;

}  // namespace varnolt::setup
