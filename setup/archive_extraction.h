#pragma once

// EXTRACT: unpacking an update archive (.tar.gz or .zip) into a folder, all or nothing.
//
// The archive is first unpacked in full into a new hidden staging folder inside the
// target folder (so on the same file system). Only when every entry came out, every write
// succeeded and the whole archive was read to its end with its checksums right, is the
// staged tree put in place through the update's journal (see update_journal.h): what an
// entry replaces is kept until the update is committed. A refused entry, a damaged or
// truncated archive, a full disk or a kill therefore leaves the target folder as it was.
//
// The archive must be an ordinary file (a FIFO or a device is refused without reading
// from it). A .tar.gz is read to its end once before it is unpacked, so that the gzip
// checksum and length of every member are checked; a .zip's entries are checked against
// their CRC as they are unpacked. Any warning of the reader or the writer (a failed or
// short write among them) counts as a failure. The unpacked size (a sparse entry with its
// full length) may be at most kMaxUnpackRatio times the archive's size and never more than
// kMaxUnpackedBytes, and an archive holds at most kMaxArchiveEntries entries.
//
// Refused entries: an absolute path, a path with a ".." component, a symbolic link whose
// target is absolute or leads out of the folder, a hard link to a name outside the
// archive's tree, anything but files, folders and links (devices, FIFOs, sockets), and
// names that are zsetup's own (its log, the update lock, ".zsetup-..."). Permissions are
// restored without set-user-id, set-group-id or sticky bits; owners, ACLs and extended
// attributes are not restored.

#include <filesystem>
#include <string>
#include <string_view>

#include "setup/setup_failure.h"
#include "setup/update_journal.h"

namespace varnolt::setup {

struct ExtractionResult {
  SetupFailure Failure;  // none on success
  int Placed = 0;        // entries moved into the folder (a new folder counts once)
  int Replaced = 0;      // of those, how many took the place of an existing entry
};

// Unpacks archive into folder (created when missing; its parent must exist), recording
// every change in journal. On failure the caller takes the journal back, which removes
// the staging folder too.
ExtractionResult ExtractArchive(const std::filesystem::path& archive,
                                const std::filesystem::path& folder, UpdateJournal& journal);

// The entry name made relative and plain ("./a//b" becomes "a/b"; the archive's root gives
// ""), or why it is refused (refusal set to AbsoluteEntry or ClimbingEntry, result empty).
std::string SafeEntryName(std::string_view name, SetupFailureKind& refusal);

// True when a symbolic link at entryName (already safe) with this target resolves inside
// the folder the archive is unpacked into. The target must be relative, and ".." may
// only stand at its start ("../lib/x", never "lib/../x").
bool LinkStaysInside(std::string_view entryName, std::string_view target);

}  // namespace varnolt::setup
