#include "wavesplit/error_text.h"

#include <cerrno>

#include "platform/file.h"

namespace varnolt::wavesplit {

// How Linux errno values map to the failure texts:
//
//   the input file is empty (raised by the run)      "Bad file name or number"
//   a track would take the input's name (the run)     "Track would replace the input"
//   the input ends before its data (the run)          "Input past end"
//   a track name leads out of the output folder       "Track name leaves the output folder"
//   a track name is a kept track's file (the run)     "Track name used twice"
//   ENOENT, the folder holding the path exists        "File not found"
//   ENOENT with the folder missing, ENOTDIR, ELOOP    "Path not found"
//   EACCES, EPERM, EROFS, ETXTBSY, EBUSY, EISDIR      "Permission denied"
//   ENOSPC, EFBIG, EDQUOT                             "Disk full"
//   ENOMEDIUM                                         "Disk not ready"
//   ENXIO, ENODEV                                     "Device unavailable"
//   EIO                                               "Disk media error"
//   EMFILE, ENFILE                                    "Too many files"
//   ENOMEM                                            "Out of memory"
//   ENAMETOOLONG, EILSEQ                              "Bad file name"
//   EBADF, EINVAL, EFAULT                             "Internal error"
//   EEXIST and anything else                          "Path/file access error"
//
// Linux does not tell a missing file from a missing folder, so ENOENT looks at the folder.
std::string ErrorText(const RunFailure& failure) {
  switch (failure.Code) {
    case kEmptyInputFile:
      return "Bad file name or number";
    case kTrackWouldReplaceInput:
      return "Track would replace the input";
    case kInputPastEnd:
      return "Input past end";
    case kTrackLeavesOutputFolder:
      return "Track name leaves the output folder";
    case kTrackNameUsedTwice:
      return "Track name used twice";
    case ENOENT:
      return platform::ParentFolderExists(failure.Path) ? "File not found" : "Path not found";
    case ENOTDIR:
    case ELOOP:
      return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EISDIR:
      return "Permission denied";
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return "Disk full";
    case ENOMEDIUM:
      return "Disk not ready";
    case ENXIO:
    case ENODEV:
      return "Device unavailable";
    case EIO:
      return "Disk media error";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case ENOMEM:
      return "Out of memory";
    case ENAMETOOLONG:
    case EILSEQ:
      return "Bad file name";
    case EBADF:
    case EINVAL:
    case EFAULT:
      return "Internal error";
    default:
      return "Path/file access error";
  }
}

}  // namespace varnolt::wavesplit
