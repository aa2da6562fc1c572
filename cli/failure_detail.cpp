/*
 * Turns a run's failure into one plain-words line that names the path and the cause. FailureDetail
 * works out which operation failed from the failure's path, comparing it first with the input path
 * and then with the output folder, and Reason maps the failure's code to a cause. For missing and
 * refused entries it looks at the file system level by level to say which folder is missing, which
 * is no folder, or which refuses writing.
 */
#include "cli/failure_detail.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/path.h"

namespace varnolt::cli {
namespace {

enum class Operation { ReadInput, CreateFolder, WriteTrack };

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// The first level of path, from its start, that exists but is no folder; empty when none.
std::string FirstLevelThatIsNoFolder(const std::string& path) {
  // The search starts at index 1 so that the leading '/' of an absolute path gives no empty level.
  // Each slash cuts a prefix: for 'album.wav/01.wav' only 'album.wav' is tested, and the full path
  // itself never is.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    const platform::EntryKind kind = platform::KindOfEntry(level);
    if (kind == platform::EntryKind::OrdinaryFile || kind == platform::EntryKind::Other) {
      return level;
    }
  }
  return {};
}

std::string NotAFolder(const std::string& level) {
  return Quoted(level) + (platform::KindOfEntry(level) == platform::EntryKind::OrdinaryFile
                              ? " is a file, not a folder"
                              : " is not a folder");
}

// ENOENT: the file itself is missing, or a folder above it.
std::string MissingReason(const std::string& path, Operation operation) {
  const std::string folder = platform::FolderOf(path);
  // When FolderOf gives "." the path's folder is not looked at. Otherwise a folder that is not an
  // existing folder is explained by its first level that is no folder, if there is one, and else
  // as missing.
  if (folder != "." && platform::KindOfEntry(folder) != platform::EntryKind::Folder) {
    if (const std::string level = FirstLevelThatIsNoFolder(path); !level.empty()) {
      return NotAFolder(level);
    }
    return "the folder " + Quoted(folder) + " does not exist";
  }
  if (path.empty()) {
    return "the name is empty (a folder named only by '/' leaves none)";
  }
  switch (operation) {
    case Operation::ReadInput:
      return "there is no such file";
    case Operation::WriteTrack:
      return "it vanished while it was written";
    case Operation::CreateFolder:
      break;
  }
  // Only CreateFolder reaches this line, with the folder above existing, so the system's own text
  // for ENOENT is given.
  return std::strerror(ENOENT);  // the folder above exists, yet refuses it (such as /proc)
}

std::string RefusedReason(const std::string& path, Operation operation) {
  if (operation == Operation::ReadInput) {
    return "you may not read it";
  }
  if (operation == Operation::WriteTrack &&
      platform::KindOfEntry(path) != platform::EntryKind::Missing) {
    return "the file there is write-protected";
  }
  // The folder the refused entry was to be made in: the deepest level that exists.
  std::string folder = platform::FolderOf(path);
  // Climbs with FolderOf until a level exists, stopping at '.' or '/'. For 'out/a/b.wav' where
  // only 'out' exists, 'out/a' is missing, so the folder named is 'out'.
  while (folder != "." && folder != "/" &&
         platform::KindOfEntry(folder) == platform::EntryKind::Missing) {
    folder = platform::FolderOf(folder);
  }
  return "you may not write in the folder " + Quoted(folder);
}

std::string Reason(const wavesplit::RunFailure& failure, Operation operation) {
  const std::string& path = failure.Path;
  switch (failure.Code) {
    case wavesplit::kEmptyInputFile:
      // kEmptyInputFile also covers an input that is no ordinary file, so the entry's kind tells
      // the two cases apart.
      return platform::KindOfEntry(path) == platform::EntryKind::OrdinaryFile
                 ? "the file is empty"
                 : "it is not a regular file";
    case wavesplit::kTrackWouldReplaceInput:
      return "that is the input file itself";
    case wavesplit::kInputPastEnd:
      return "the file ended early: it was cut short or replaced while it was read";
    case wavesplit::kTrackLeavesOutputFolder:
      return "the track's name leads out of the output folder (a '..' step or a link)";
    case wavesplit::kTrackNameUsedTwice:
      return "an earlier track of this run was written there; make the names differ";
    case ENOENT:
      return MissingReason(path, operation);
    case ENOTDIR: {
      const std::string level = FirstLevelThatIsNoFolder(path);
      return level.empty() ? "a level of the path is not a folder" : NotAFolder(level);
    }
    case ELOOP:
      return "its path runs through too many symbolic links";
    case EACCES:
    case EPERM:
      return RefusedReason(path, operation);
    case EISDIR:
      return operation == Operation::ReadInput ? "it is a folder, not a file"
                                               : "a folder of that name is in the way";
    case EROFS:
      return "the file system is read-only";
    case ETXTBSY:
    case EBUSY:
      return "the file is in use";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file would grow past the largest size allowed";
    case ENOMEDIUM:
      return "there is no medium in the drive";
    case ENXIO:
    case ENODEV:
      return "it is a device that cannot be written like a file";
    case EIO:
      return "the disk reported a read or write error";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    case ENOMEM:
      return "not enough memory";
    case ENAMETOOLONG:
      return "the name is too long";
    case EEXIST:
      return "a hidden entry of that name is already there";
    default:
      // A positive code is taken as an errno value and worded by strerror; zero or a negative code
      // gets ErrorText's wording.
      return failure.Code > 0 ? std::string(std::strerror(failure.Code))
                              : wavesplit::ErrorText(failure);
  }
}

}  // namespace

std::string FailureDetail(const wavesplit::RunFailure& failure, const std::string& inputPath,
                          const std::string& outputFolder) {
  // The input path is compared first, so a path equal to both the input and the output folder
  // counts as reading; a path matching neither is a track write.
  const Operation operation = failure.Path == inputPath      ? Operation::ReadInput
                              : failure.Path == outputFolder ? Operation::CreateFolder
                                                             : Operation::WriteTrack;
  const char* verb = operation == Operation::ReadInput      ? "cannot read "
                     : operation == Operation::CreateFolder ? "cannot create the folder "
                                                            : "cannot write ";
  // For a missing input this gives, for example, "varnolt-split: cannot read 'in.wav': there is no
  // such file".
  return "varnolt-split: " + (verb + Quoted(failure.Path)) + ": " + Reason(failure, operation);
}

}  // namespace varnolt::cli
