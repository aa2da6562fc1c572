/*
 * Turns script paths into absolute, lexically normal paths and decides whether zsetup may act on
 * them. WhyNotInside resolves links in the holding folders and checks the result against the
 * canonical application folder. WhyProtected then refuses zsetup's own log, lock and working
 * names. The status helpers report absence instead of throwing.
 */
#include "setup/setup_paths.h"

#include <algorithm>
#include <system_error>

#include "setup/setup_constants.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

namespace fs = std::filesystem;

fs::path ResolveScriptPath(std::string_view path, const fs::path& applicationFolder) {
  fs::path resolved(path);
  if (resolved.is_relative()) {
    resolved = applicationFolder / resolved;
  }
  resolved = resolved.lexically_normal();
  // "bin/" with folder "/app" normalizes to "/app/bin/", whose filename is empty; its parent path
  // "/app/bin" drops the slash. The root "/" is kept as it is.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

SetupFailure WhyNotInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  fs::path resolved = path;
  const fs::path name = path.filename();
  if (path != folder && path.has_parent_path()) {
    if (name == "." || name == "..") {
      return {SetupFailureKind::NoOwnEntry, 0, path.string()};
    }
    // Only the holding folders are resolved; the last name is kept as written, so a link there is
    // judged by where it stands, not where it points.
    resolved = fs::weakly_canonical(path.parent_path(), error) / name;
  } else {
    resolved = fs::weakly_canonical(path, error);
  }
  if (error) {
    return {SetupFailureKind::Resolve, error.value(), path.string()};
  }
  // The folder must be a component-wise prefix: "/app2/x" against "/app" differs at "app2", which
  // a string prefix would have let through. A resolved path shorter than the folder also leaves
  // folderEnd short.
  const auto [folderEnd, pathAt] =
      std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
  if (folderEnd != folder.end()) {
    return {SetupFailureKind::OutsideFolder, 0, path.string(), folder.string()};
  }
  return {};
}

SetupFailure WhyProtected(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder);
  // An empty result means the two paths cannot be related at all; a leading ".." means the path
  // lies outside the folder. Neither is a protected name.
  if (relative.empty() || *relative.begin() == "..") {
    return {};
  }
  if (relative == kLogFileName) {
    return {SetupFailureKind::ProtectedLog, 0, path.string()};
  }
  if (relative == update_script::kUpdateLockFileName) {
    return {SetupFailureKind::ProtectedLock, 0, path.string()};
  }
  // Any component counts, so "lib/.zsetup-old-x/a" is refused, not just a top-level working name.
  for (const auto& part : relative) {
    if (part.string().starts_with(kWorkingPrefix)) {
      return {SetupFailureKind::ProtectedWorkingName, 0, path.string()};
    }
  }
  return {};
}

fs::path ResolveHoldingFolders(const fs::path& path) {
  // A path without a parent, or one ending in "/", has no last component to keep apart and is
  // returned unchanged.
  if (!path.has_parent_path() || path.filename().empty()) {
    return path;
  }
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(path.parent_path(), error);
  return error ? path : folder / path.filename();
}

fs::file_status EntryStatus(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored);
}

fs::file_status TargetStatus(const fs::path& path) {
  std::error_code ignored;
  return fs::status(path, ignored);
}

bool IsDownloadFolderName(std::string_view name) {
  constexpr std::string_view kPrefix = update_script::kDownloadFolderPrefix;
  // At least one character must follow the prefix: "STP1A" is accepted, while "STP" and "STPx1"
  // are not.
  if (name.size() <= kPrefix.size() || !name.starts_with(kPrefix)) {
    return false;
  }
  name.remove_prefix(kPrefix.size());
  return name.find_first_not_of("0123456789ABCDEFabcdef") == std::string_view::npos;
}

}  // namespace varnolt::setup
