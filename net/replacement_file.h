#pragma once

// A new file beside a target path that takes the target's place only when committed.
//
// Downloads stream into it, so memory stays constant whatever the body's size, and the
// target is replaced in one rename once the transfer has been checked: a failed download
// leaves the old file as it was and no partial file behind. POSIX only.

#include <optional>
#include <string>
#include <string_view>

namespace varnolt::net {

class ReplacementFile {
 public:
  // Creates the file in the target's folder, hidden by its leading ".". None when the
  // folder cannot take a new file.
  static std::optional<ReplacementFile> CreateBeside(const std::string& target);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes the file unless it was committed.
  ~ReplacementFile();

  bool Write(std::string_view bytes);

  // Flushes the file to disk, closes it and renames it over the target. On failure the
  // new file is removed and the target stays as it was.
  bool Commit();

  const std::string& Path() const { return path_; }

 private:
  ReplacementFile(std::string target, std::string path, int descriptor);
  void Discard();

  std::string target_;
  std::string path_;
  int descriptor_ = -1;
  bool committed_ = false;
};

}  // namespace varnolt::net
