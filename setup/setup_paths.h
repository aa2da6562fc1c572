#pragma once

// Where zsetup may act: every path it writes or deletes lies inside the application
// folder (zsetup's own folder), whatever the script says.

#include <filesystem>
#include <string>
#include <string_view>

#include "setup/setup_failure.h"

namespace varnolt::setup {

// A script path made absolute (a relative one counts from the application folder) and
// lexically normal ("a/./b/../c" becomes "a/c"), without a trailing "/".
std::filesystem::path ResolveScriptPath(std::string_view path,
                                        const std::filesystem::path& applicationFolder);

// No failure when path is the folder itself or lies below it, after following the links
// among the folders that hold path (not path's own last component, which is what a deletion
// or replacement acts on); otherwise why not. folder must be a canonical path.
SetupFailure WhyNotInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// No failure when an update may write, replace or delete path (already resolved as
// WhyNotInside does), otherwise why not: zsetup's log, the update lock file and zsetup's own
// working entries (names beginning ".zsetup-", the journal among them) are never an update's
// to touch. folder must be the canonical application folder.
SetupFailure WhyProtected(const std::filesystem::path& path, const std::filesystem::path& folder);

// path with the folders that hold it resolved (not its own last component); path itself
// when that fails.
std::filesystem::path ResolveHoldingFolders(const std::filesystem::path& path);

// The type of the entry at path itself (a link is not followed) or, when it cannot be
// found out, an unknown status that counts as absent. Never throws.
std::filesystem::file_status EntryStatus(const std::filesystem::path& path);

// The same for what path leads to (links followed).
std::filesystem::file_status TargetStatus(const std::filesystem::path& path);

// True for "STP" followed by one or more hexadecimal digits: the updater's temporary
// download folder.
bool IsDownloadFolderName(std::string_view name);

}  // namespace varnolt::setup
