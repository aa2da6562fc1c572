#pragma once

// The fixed values of the setup program zsetup, in one place.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnolt::setup {

// The log a user can read, in the application folder.
inline constexpr std::string_view kLogFileName = "zsetup.log";

// Hidden names zsetup gives its own working entries inside the folders it updates. Every
// name that begins with kWorkingPrefix is zsetup's: no update line or archive entry may
// write, replace or delete one.
inline constexpr std::string_view kWorkingPrefix = ".zsetup-";
inline constexpr std::string_view kStagingPrefix = ".zsetup-staging-";
inline constexpr std::string_view kBackupPrefix = ".zsetup-old-";
inline constexpr std::string_view kCopyPrefix = ".zsetup-new-";

// The record of the update under way, in the application folder (see update_journal.h).
inline constexpr std::string_view kJournalFileName = ".zsetup-journal";

// The lock zsetup holds while it works, and how long it waits for another holder to let
// go: Varnolt hands its lock over on this descriptor when it starts zsetup.
inline constexpr int kInheritedLockDescriptor = 3;
inline constexpr unsigned kLockWaitSeconds = 30;

// Limits of EXTRACT. An archive unpacks to at most kMaxUnpackRatio times its own size and
// never more than kMaxUnpackedBytes (a sparse entry counts with its full length), and holds
// at most kMaxArchiveEntries entries: a maker's mistake must not fill a user's disk.
inline constexpr std::uint64_t kMaxUnpackRatio = 100;
inline constexpr std::uint64_t kMaxUnpackedBytes = 2ULL * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kMaxArchiveEntries = 100000;

// Exit statuses of zsetup.
inline constexpr int kExitApplied = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitNoScript = 2;
inline constexpr int kExitBusy = 3;  // another update holds the lock; nothing was done

}  // namespace varnolt::setup
