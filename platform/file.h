#pragma once

// Plain POSIX files for the engine and the updater: every operation returns 0 or the
// errno value of its failure, so callers keep failures as values and can name them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnolt::platform {

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens for reading only; other programs may still read and write the file.
  [[nodiscard]] int OpenForReading(const std::string& path);
  // Creates the file or cuts an existing one to length 0, and opens it for writing.
  [[nodiscard]] int CreateForWriting(const std::string& path);
  // Creates a new file and opens it for writing; fails with EEXIST when the name is taken.
  [[nodiscard]] int CreateNew(const std::string& path);
  // Opens an existing file for writing, keeping its contents.
  [[nodiscard]] int OpenForWriting(const std::string& path);

  bool IsOpen() const { return descriptor_ >= 0; }
  [[nodiscard]] int Length(std::uint64_t& length) const;

  // Reads up to into.size() bytes at offset; `got` is short only at the end of the file.
  [[nodiscard]] int ReadAt(std::uint64_t offset, std::span<std::uint8_t> into,
                           std::size_t& got) const;
  // Writes all bytes at offset. A write the disk cannot take in full fails with ENOSPC;
  // `written` says how many bytes did reach the file.
  [[nodiscard]] int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                            std::size_t& written);
  // Cuts the file to length, or extends it with zero bytes.
  [[nodiscard]] int Resize(std::uint64_t length);

  // Tells the kernel the file will be read front to back, so it reads ahead generously.
  void AdviseSequentialReading() const;

  // Starts writing the given bytes of the file to the disk without waiting for them, so
  // that a later Sync has less left to wait for. A hint: failures show at the Sync.
  void StartWriteBack(std::uint64_t offset, std::uint64_t length);

  // Flushes what was written to the disk.
  [[nodiscard]] int Sync();

  // Closes the file; a failing close (a delayed write error) is reported.
  [[nodiscard]] int Close();

 private:
  friend class MappedView;  // maps the open file
  int descriptor_ = -1;
};

[[nodiscard]] int MakeFolder(const std::string& path);
// Creates the folder and every missing folder above it. A folder above that already exists
// is used as it is; the last level is made with MakeFolder, so an entry already there
// fails with EEXIST, as it would there. A file where a folder above should be is ENOTDIR.
[[nodiscard]] int MakeFolderWithParents(const std::string& path);
// Removes a folder that holds nothing.
[[nodiscard]] int RemoveEmptyFolder(const std::string& path);
[[nodiscard]] int DeleteFile(const std::string& path);
// Renames from to to in one step that fails with EEXIST when anything stands at to, so
// that it never replaces an entry (the kernel checks; no gap between a test and the
// rename). File systems without that rename get a hard link and an unlink, which keeps
// the same promise.
[[nodiscard]] int RenameWithoutReplacing(const std::string& from, const std::string& to);
// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> FolderEntryNames(const std::string& path);

// 0 when nothing stands at path or the file there may be opened for writing, else the
// errno value such an open fails with. The file is opened for a moment and left as it was.
[[nodiscard]] int CheckWritable(const std::string& path);

// True when both paths name one existing file (the same device and inode), whatever the
// texts: links and other spellings of a path count as the file they lead to.
bool IsSameFile(const std::string& first, const std::string& second);

// What makes a file itself, whatever its names: its device and inode.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path, symbolic links followed. Returns 0 or the errno value.
[[nodiscard]] int IdentityOf(const std::string& path, FileIdentity& identity);

// The absolute path of an existing entry with every symbolic link, "." and ".." resolved.
// Returns 0 or the errno value.
[[nodiscard]] int ResolvePath(const std::string& path, std::string& resolved);

// The entry a write to path would create or replace, as an absolute path: the folders
// that hold it resolved, and a symbolic link at the name itself followed to where it
// points, even when nothing exists there yet. Returns 0 or the errno value (ELOOP for a
// ring of links, or the folder's own failure).
[[nodiscard]] int ResolveWriteTarget(const std::string& path, std::string& target);

// True when something of that name exists and is neither hidden nor a system entry.
bool VisibleEntryExists(const std::string& path);

// True when the folder that would hold path exists (the current folder for a bare name).
bool ParentFolderExists(const std::string& path);

enum class EntryKind { Missing, OrdinaryFile, Folder, Other };

// What stands at path, symbolic links followed to what they point to.
EntryKind KindOfEntry(const std::string& path);

}  // namespace varnolt::platform
