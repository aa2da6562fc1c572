#pragma once

// Replacing a file whole. The new contents go to a new file beside the target, which is
// flushed to disk and then renamed over the target; the folder is flushed after the
// rename. A reader, or the file system after a crash, sees either the old file or the new
// one, never a cut-off mix; a failure on the way leaves the target as it was and removes
// the new file. Settings and downloads go through here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace varnolt::platform {

class AtomicFile {
 public:
  AtomicFile() = default;
  // Removes the new file unless it was committed.
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the new, empty file in target's folder, hidden by a leading "." and named after
  // the target, this process and a counter. Fails as File::CreateNew does.
  [[nodiscard]] FileFailure Create(const std::string& target);

  // Appends bytes after those appended before. Fails as File::WriteAt does.
  [[nodiscard]] FileFailure Append(std::span<const std::uint8_t> bytes);
  [[nodiscard]] FileFailure Append(std::string_view text);

  // The new file itself, for writers that go back to finish what they wrote first (a WAV
  // writer fills in its header last). Writes through it do not move Append's position.
  File& Contents() { return file_; }

  // Flushes the new file to disk, closes it, renames it over the target and flushes the
  // target's folder, so that the rename outlasts a crash as well. On a failure before the
  // rename the new file is removed and the target stays as it was. Returns the failure of
  // FlushToDisk or TakeName; a folder that cannot be flushed (some file systems refuse) is
  // no failure, the new contents being in place by then.
  [[nodiscard]] FileFailure Commit();

  // Commit in its parts, for a caller that checks the target between them or commits many
  // files in a row. FlushToDisk flushes and closes the new file; TakeName renames it over
  // the target. A failure of either removes the new file and leaves the target as it was.
  // FlushToDisk fails with Sync or Close and the new file's path, TakeName with Rename and
  // the target (either with EBADF when no new file is pending). The rename outlasts a crash
  // once the target's folder is flushed (SyncFolderOf), which for files renamed one after
  // another in one folder can be done once, after the last.
  [[nodiscard]] FileFailure FlushToDisk();
  [[nodiscard]] FileFailure TakeName();

  // Closes and removes the new file; the target stays as it was.
  void Discard() noexcept;

  const std::string& Path() const { return path_; }
  const std::string& Target() const { return target_; }

 private:
  std::string target_;
  std::string path_;
  File file_;
  std::uint64_t appended_ = 0;
  bool pending_ = false;  // a new file exists that is neither committed nor discarded
};

// Flushes the entries of the folder that holds path, so that a rename in it outlasts a
// crash. A folder that cannot be flushed (some file systems refuse) is passed over.
void SyncFolderOf(const std::string& path);

// Replaces the contents of target with bytes through an AtomicFile (creating target when
// it does not exist). Returns the failure of the step that failed.
[[nodiscard]] FileFailure ReplaceFileContents(const std::string& target, std::string_view bytes);

}  // namespace varnolt::platform
