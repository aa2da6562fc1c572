#pragma once

// Plain POSIX files for the engine and the updater: every operation that can fail returns
// a FileFailure (platform/file_failure.h), None on success, else the step, the errno value
// and the path, so callers keep failures as values and can name them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_failure.h"

namespace varnolt::platform {

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The open operations fail with Open or Create and the path; the file keeps the path, and
  // the failures of the operations after them name it too.

  // Opens for reading only; other programs may still read and write the file.
  [[nodiscard]] FileFailure OpenForReading(const std::string& path);
  // Creates the file or cuts an existing one to length 0, and opens it for writing.
  [[nodiscard]] FileFailure CreateForWriting(const std::string& path);
  // Creates a new file and opens it for writing; fails with {Create, EEXIST} when the name
  // is taken.
  [[nodiscard]] FileFailure CreateNew(const std::string& path);
  // Opens an existing file for writing, keeping its contents.
  [[nodiscard]] FileFailure OpenForWriting(const std::string& path);

  bool IsOpen() const { return descriptor_ >= 0; }
  [[nodiscard]] FileFailure Length(std::uint64_t& length) const;

  // Reads up to into.size() bytes at offset; `got` is short only at the end of the file.
  [[nodiscard]] FileFailure ReadAt(std::uint64_t offset, std::span<std::uint8_t> into,
                                   std::size_t& got) const;
  // Writes all bytes at offset. A write the disk cannot take in full fails with ENOSPC;
  // `written` says how many bytes did reach the file.
  [[nodiscard]] FileFailure WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                    std::size_t& written);
  // Cuts the file to length, or extends it with zero bytes.
  [[nodiscard]] FileFailure Resize(std::uint64_t length);

  // Tells the kernel the file will be read front to back, so it reads ahead generously.
  void AdviseSequentialReading() const;

  // Starts writing the given bytes of the file to the disk without waiting for them, so
  // that a later Sync has less left to wait for. A hint: failures show at the Sync.
  void StartWriteBack(std::uint64_t offset, std::uint64_t length);

  // Flushes what was written to the disk.
  [[nodiscard]] FileFailure Sync();

  // Closes the file; a failing close (a delayed write error) is reported.
  [[nodiscard]] FileFailure Close();

 private:
  friend class MappedView;  // maps the open file
  FileFailure Open(const std::string& path, int flags, FileStep step);
  FileFailure FailureAt(FileStep step, int error) const { return {step, error, path_}; }

  int descriptor_ = -1;
  std::string path_;  // the path it was opened by, named by its failures
};

// The functions below fail with the step named beside them and the path they concern.

// Creates one folder (MakeFolder).
[[nodiscard]] FileFailure MakeFolder(const std::string& path);
// Creates the folder and every missing folder above it. A folder above that already exists
// is used as it is; the last level is made with MakeFolder, so an entry already there
// fails with EEXIST, as it would there. A file where a folder above should be is ENOTDIR.
// A failure (MakeFolder) names the level that could not be made.
[[nodiscard]] FileFailure MakeFolderWithParents(const std::string& path);
// Removes a folder that holds nothing (RemoveFolder).
[[nodiscard]] FileFailure RemoveEmptyFolder(const std::string& path);
// Deletes a file (Delete).
[[nodiscard]] FileFailure DeleteFile(const std::string& path);
// Renames from to to in one step that fails with EEXIST when anything stands at to, so
// that it never replaces an entry (the kernel checks; no gap between a test and the
// rename). File systems without that rename get a hard link and an unlink, which keeps
// the same promise. A failure (Rename) names to.
[[nodiscard]] FileFailure RenameWithoutReplacing(const std::string& from, const std::string& to);
// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> FolderEntryNames(const std::string& path);

// None when nothing stands at path or the file there may be opened for writing, else Open
// with the errno value such an open fails with. The file is opened for a moment and left as
// it was.
[[nodiscard]] FileFailure CheckWritable(const std::string& path);

// True when both paths name one existing file (the same device and inode), whatever the
// texts: links and other spellings of a path count as the file they lead to.
bool IsSameFile(const std::string& first, const std::string& second);

// What makes a file itself, whatever its names: its device and inode.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path, symbolic links followed. Fails with Identify.
[[nodiscard]] FileFailure IdentityOf(const std::string& path, FileIdentity& identity);

// The absolute path of an existing entry with every symbolic link, "." and ".." resolved.
// Fails with Resolve.
[[nodiscard]] FileFailure ResolvePath(const std::string& path, std::string& resolved);

// The entry a write to path would create or replace, as an absolute path: the folders
// that hold it resolved, and a symbolic link at the name itself followed to where it
// points, even when nothing exists there yet. Fails with Resolve: ELOOP for a ring of
// links, or the failure of the folder that holds a name.
[[nodiscard]] FileFailure ResolveWriteTarget(const std::string& path, std::string& target);

// True when something of that name exists and is neither hidden nor a system entry.
bool VisibleEntryExists(const std::string& path);

// True when the folder that would hold path exists (the current folder for a bare name).
bool ParentFolderExists(const std::string& path);

enum class EntryKind { Missing, OrdinaryFile, Folder, Other };

// What stands at path, symbolic links followed to what they point to.
EntryKind KindOfEntry(const std::string& path);

}  // namespace varnolt::platform
