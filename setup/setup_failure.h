#pragma once

// Why a step of zsetup failed, as a record: what failed, the system's error where there is
// one, the path it concerns, for the few failures that name a second value that value, and
// for an archive entry refused the entry's name.
// zsetup's log words a record with SetupFailureText (setup_texts.h); nothing below that
// builds text.

#include <string>
#include <utility>

#include "platform/failure.h"

namespace varnolt::setup {

enum class SetupFailureKind {
  None,
  // A system call on Subject failed with SystemError.
  Resolve,         // the folders that hold the path could not be followed
  Read,            // a file could not be opened or read
  Create,          // a new file could not be created
  Write,           // a new file could not be written or closed
  Open,            // a file could not be opened for appending (zsetup's log)
  OpenArchive,     // the archive could not be opened
  Find,            // the real path of a folder could not be found
  ReadStaged,      // the staged folder could not be listed
  CreateFolder,    // a folder an archive unpacks into could not be created
  CreateStaging,   // the staging folder could not be created in Subject
  LookAt,          // a free working name could not be checked
  CreateRecord,    // the update's journal could not be created
  WriteRecord,     // the update's journal could not be written
  ReadRecord,      // the journal of an update cut short could not be read
  RecordComplete,  // the commit could not be written to the journal
  FlushNew,        // the new files could not be flushed to disk in a folder
  FlushUpdate,     // the update could not be flushed to disk before its commit
  FlushRestored,   // the restored files could not be flushed to disk
  PutInPlace,      // a new entry could not be renamed to its name
  MoveAside,       // an entry could not be renamed to its backup name
  PutBack,         // an entry could not be restored from its backup (Other)
  Delete,          // a file could not be deleted
  DeleteFolder,    // a folder and what it holds could not be deleted
  // Refusals, without a system error.
  NoOwnEntry,              // the path ends in "." or ".."
  OutsideFolder,           // the path lies outside the application folder (Other)
  ProtectedLog,            // the path is zsetup's log
  ProtectedLock,           // the path is the update lock
  ProtectedWorkingName,    // the path is one of zsetup's own working names
  NoExchange,              // the file system cannot exchange two entries in one step
  BadRecord,               // the journal found is not one zsetup wrote
  NoFolder,                // the folder a copy goes into does not exist
  ApplicationFolder,       // DELETE named the application folder itself
  NotAFolder,              // something else stands where an archive unpacks
  NotAFile,                // the source of a copy is not an ordinary file
  SymbolicLink,            // the log's name is a symbolic link
  NotOrdinaryFile,         // the log's name is a folder, a FIFO or a device
  OtherNames,              // the log's file has other names (hard links)
  ArchiveNotOrdinaryFile,  // the archive is a folder, a FIFO or a device
  ArchiveUnreadable,       // the archive's compressed data cannot be read at all
  ArchiveDamaged,          // a checksum or length is wrong (Other: the library's reason)
  UnknownFormat,           // the archive is neither a .tar.gz nor a .zip
  TooManyEntries,          // the archive holds more entries than its limit (Other: the limit)
  NoEntries,               // the archive holds nothing
  ArchiveTooLarge,         // the archive unpacks to more than its limit (Other: the bytes)
  UnpackLimit,             // the entries declare more bytes than the limit (Other: the bytes)
  UnpackPastLimit,         // an entry's data passed the limit as it was written (Other: the bytes)
  // The archive library failed: Other holds its own text ("" when it gave none),
  // SystemError the system's error where that says more (a full disk, a refused write).
  ArchiveNotOpened,  // the archive at Subject could not be opened
  EntryUnreadable,   // an entry's header could not be read
  ReadEntryData,     // an entry's data could not be read
  CreateEntry,       // an entry could not be created on disk
  WriteEntryData,    // an entry's data could not be written
  FinishEntry,       // an entry could not be finished (its times and permissions set)
  FinishFolders,     // the folders could not be finished after the last entry
  // An entry refused (Entry: its name as the archive gives it).
  EntryUnnamed,      // the entry has no name at all
  AbsoluteEntry,     // its path is absolute
  ClimbingEntry,     // its path leads out of the folder with ".."
  HardLinkOutside,   // a hard link to a name outside the archive's tree
  LinkOutside,       // a symbolic link that resolves outside the folder
  UnsupportedEntry,  // a device, FIFO or socket
  ProgramMissing,    // RUN: the program does not exist
  NotStartable,      // RUN: the program exists but could not be started
  // The update lock (Subject: the lock file).
  LockUnavailable,  // the lock file could not be opened or locked
  LockBusy,         // another holder kept it for the whole wait (Other: the seconds)
};

struct SetupFailure : platform::Failure<SetupFailureKind> {
  using Failure::Failure;
  SetupFailure(SetupFailureKind kind, int systemError, std::string subject, std::string other)
      : Failure(kind, systemError, std::move(subject)), Other(std::move(other)) {}

  // What else the text names: the application folder, a library's own reason, a limit.
  std::string Other;
  // The archive entry a refusal concerns, as the archive names it ("" for none).
  std::string Entry;
};

}  // namespace varnolt::setup
