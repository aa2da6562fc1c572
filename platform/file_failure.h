#pragma once

// What a file operation of the POSIX core failed at. Every such operation returns a
// FileFailure: None when it succeeded, else the step, the errno value the system gave and
// the path it concerns (empty for an operation on a bare descriptor, whose caller knows the
// path).

#include "platform/failure.h"

namespace varnolt::platform {

enum class FileStep {
  None,
  Open,    // opening an existing file, or checking that one may be opened for writing
  Create,  // creating a file
  Length,  // reading an open file's length
  Read,
  Write,
  Resize,      // cutting or extending a file
  Sync,        // flushing a file to the disk
  Close,       // closing a file, where a delayed write error shows
  Map,         // mapping part of a file into memory
  MakeFolder,  // the path is the level that could not be made
  RemoveFolder,
  Delete,
  Rename,    // the path is the name the entry was to take
  Identify,  // reading the device and inode of a path
  Resolve,   // resolving a path's links, "." and ".."
  Lock,      // opening or locking a folder's lock file
};

using FileFailure = Failure<FileStep>;

}  // namespace varnolt::platform
