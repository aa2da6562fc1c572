#pragma once

// EXTRACT: unpacking an update archive (.tar.gz or .zip) into a folder, all or nothing.
//
// The archive is first unpacked in full into a new hidden staging folder inside the
// target folder (so on the same file system). Only when every entry came out is the
// staged tree moved into place, entry by entry, through the update's journal: what an
// entry replaces is kept aside until the update is committed. A refused entry, a damaged
// or truncated archive, or a full disk therefore leaves the target folder as it was.
//
// Refused entries: an absolute path, a path with a ".." component, a symbolic link whose
// target is absolute or leads out of the folder, a hard link to a name outside the
// archive's tree, and anything but files, folders and links (devices, FIFOs, sockets).
// Permissions are restored without set-user-id, set-group-id or sticky bits; owners,
// ACLs and extended attributes are not restored.

#include <filesystem>
#include <string>
#include <string_view>

#include "setup/update_journal.h"

namespace varnolt::setup {

struct ExtractionResult {
  std::string Error;  // empty on success
  int Placed = 0;     // entries moved into the folder (a new folder counts once)
  int Replaced = 0;   // of those, how many took the place of an existing entry
};

// Unpacks archive into folder (created when missing; its parent must exist), recording
// every change in journal. On failure the staging folder is gone and the caller rolls
// the journal back.
ExtractionResult ExtractArchive(const std::filesystem::path& archive,
                                const std::filesystem::path& folder, UpdateJournal& journal);

// The entry name made relative and plain ("./a//b" becomes "a/b"; the archive's root gives
// ""), or why it is refused (reason set, result empty).
std::string SafeEntryName(std::string_view name, std::string& reason);

// True when a symbolic link at entryName (already safe) with this target resolves inside
// the folder the archive is unpacked into. The target must be relative, and ".." may
// only stand at its start ("../lib/x", never "lib/../x").
bool LinkStaysInside(std::string_view entryName, std::string_view target);

}  // namespace varnolt::setup
