#pragma once

// Fixed values and texts of the updater, in one place.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "update_script/update_script.h"

namespace varnolt::update {

// Buffer sizes of the update description's values: at most one less remains.
inline constexpr std::size_t kAddressBuffer = 2048;  // addresses, update lines, paths, digests
inline constexpr std::size_t kVersionBuffer = 20;
inline constexpr std::size_t kModifiedBuffer = 10;
inline constexpr std::size_t kLongestText = kAddressBuffer - 1;

// Sections and keys of the update description.
inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kStubKey[] = "Stub";
inline constexpr char kStubDigestKey[] = "StubSha256";
inline constexpr char kVersionKey[] = "Version";
inline constexpr char kModifiedKey[] = "Modified";
inline constexpr char kLocationKey[] = "Location";
inline constexpr char kArchiveDigestKey[] = "Sha256";
inline constexpr char kCriticalKey[] = "Critical";
inline constexpr char kSizeKey[] = "Size";
inline constexpr char kUpdateLineKey[] = "Update";

// Where the description lies on the update server, its signature beside it, and the local
// copy's name in the application folder.
inline constexpr char kDescriptorPath[] = "/updater.txt";
inline constexpr char kSignaturePath[] = "/updater.txt.sig";
inline constexpr char kDescriptorCopyName[] = "updater1.tmpdat";

// The description and its signature are read whole into memory to be verified; a server
// that sends more is refused instead of being allowed to exhaust memory.
inline constexpr std::uint64_t kMaxDescriptorBytes = 1024 * 1024;
// A base64 Ed25519 signature is 88 characters; this leaves room for line breaks.
inline constexpr std::uint64_t kMaxSignatureBytes = 512;
// The setup program is a small program; a server that sends more is refused while the
// bytes arrive. The archive's cap is its signed Size, when the description gives one.
inline constexpr std::uint64_t kMaxSetupBytes = 64ULL * 1024 * 1024;

// Each request of the check (description, signature, the size queries) ends by this time
// however slowly the server answers; the downloads themselves have only the wait limit,
// and the user's Cancel.
inline constexpr std::chrono::milliseconds kCheckRequestTimeLimit{60000};

// The settings file's own section for the update server, read only.
inline constexpr char kUpdateSettingsSection[] = "Update";
inline constexpr char kServerKey[] = "Server";
inline constexpr char kPublicKeyKey[] = "PublicKey";

// Placeholders of update lines, replaced in this order.
inline constexpr char kTemporaryPlaceholder[] = "{TEMP}";
inline constexpr char kApplicationPlaceholder[] = "{APPDIR}";

// The update script's first line waits this long, so that the program has ended before
// the setup program replaces its files.
inline constexpr unsigned kSetupStartDelaySeconds = 3;

// Sizes shown to the user are in units of 1024 bytes.
inline constexpr std::int32_t kBytesPerKilobyte = 1024;

// Shortest time between two repaints of the download progress display.
inline constexpr std::chrono::milliseconds kRepaintInterval{50};

// UpdateStatus values.
inline constexpr std::int32_t kNothingDownloaded = 0;
inline constexpr std::int32_t kDownloadedRestartLater = 1;
inline constexpr std::int32_t kDownloadedCloseNow = 2;

// Control ids of the wizard's dialog, which the download thread addresses.
enum class WizardControl : int {
  Next = 1,
  Cancel = 2,  // Esc and the close box give it too
  Title = 100,
  Message = 101,
  Details = 102,
  Restart = 103,
  Progress = 104,
};
constexpr int Id(WizardControl control) {
  return static_cast<int>(control);
}

}  // namespace varnolt::update
