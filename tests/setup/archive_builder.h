#pragma once

// Update archives for the tests, written with libarchive's writer: ordinary ones and
// hostile ones (names that climb out, absolute names, links that point out, devices).

#include <filesystem>
#include <string>
#include <vector>

namespace varnolt::testing {

enum class ArchiveKind { TarGz, Zip, PlainTar };

enum class EntryKind { File, Folder, Symlink, Hardlink, Fifo };

struct ArchiveEntry {
  EntryKind Kind = EntryKind::File;
  std::string Name;
  std::string Content;   // a file's bytes; a link's target
  unsigned Mode = 0644;  // a file's permission bits
};

inline ArchiveEntry FileEntry(std::string name, std::string content, unsigned mode = 0644) {
  return {EntryKind::File, std::move(name), std::move(content), mode};
}
inline ArchiveEntry FolderEntry(std::string name) {
  return {EntryKind::Folder, std::move(name), {}, 0755};
}
inline ArchiveEntry SymlinkEntry(std::string name, std::string target) {
  return {EntryKind::Symlink, std::move(name), std::move(target), 0777};
}
inline ArchiveEntry HardlinkEntry(std::string name, std::string target) {
  return {EntryKind::Hardlink, std::move(name), std::move(target), 0644};
}
inline ArchiveEntry FifoEntry(std::string name) {
  return {EntryKind::Fifo, std::move(name), {}, 0644};
}

// Writes the entries, in order and with their names exactly as given, to path.
void WriteArchive(const std::filesystem::path& path, ArchiveKind kind,
                  const std::vector<ArchiveEntry>& entries);

// The names of the entries as a reader of the archive sees them.
std::vector<std::string> ArchiveEntryNames(const std::filesystem::path& path);

}  // namespace varnolt::testing
