/*
 * Writes archives for the tests with libarchive and lists the entry names a reader sees.
 * WriteArchive picks zip, or restricted pax tar with gzip added for TarGz, then writes each
 * entry's header in order and, for a file with content, its bytes. ArchiveEntryNames opens the
 * archive with every format and filter enabled and collects the names. Failing libarchive calls
 * throw std::runtime_error through Check.
 */
#include "tests/setup/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace varnolt::testing {
namespace {

// ARCHIVE_OK and ARCHIVE_WARN pass; lower statuses throw with libarchive's message, or "failed"
// when it has none.
void Check(int status, archive* handle, const char* what) {
  if (status < ARCHIVE_WARN) {
    const char* text = archive_error_string(handle);
    throw std::runtime_error(std::string(what) + ": " + (text != nullptr ? text : "failed"));
  }
}

}  // namespace

void WriteArchive(const std::filesystem::path& path, ArchiveKind kind,
                  const std::vector<ArchiveEntry>& entries) {
  // The deleter frees the writer on every exit path, a throw from Check included.
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  if (kind == ArchiveKind::Zip) {
    archive_write_set_format_zip(writer.get());
  } else {
    archive_write_set_format_pax_restricted(writer.get());
    if (kind == ArchiveKind::TarGz) {
      archive_write_add_filter_gzip(writer.get());
    }
  }
  // Format and filter must be chosen before the file is opened.
  Check(archive_write_open_filename(writer.get(), path.c_str()), writer.get(), "open");
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_pathname(entry.get(), item.Name.c_str());
    // A fixed time, so entry times do not depend on when the test runs.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    archive_entry_set_perm(entry.get(), item.Mode);
    switch (item.Kind) {
      case EntryKind::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.Content.size()));
        break;
      case EntryKind::Folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case EntryKind::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), item.Content.c_str());
        break;
      // A hard link is written as a regular entry of size 0 naming its target; no data follows it.
      case EntryKind::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), item.Content.c_str());
        archive_entry_set_size(entry.get(), 0);
        break;
      case EntryKind::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    Check(archive_write_header(writer.get(), entry.get()), writer.get(), "entry");
    // Only a file with content gets data after its header; every other entry is a header alone.
    if (item.Kind == EntryKind::File && !item.Content.empty()) {
      const auto written =
          archive_write_data(writer.get(), item.Content.data(), item.Content.size());
      // A short write throws rather than leaving an entry shorter than its declared size.
      if (written != static_cast<la_ssize_t>(item.Content.size())) {
        throw std::runtime_error("archive data not written");
      }
    }
  }
  // Closing flushes the data and ends the archive; a failure here also throws.
  Check(archive_write_close(writer.get()), writer.get(), "close");
}

std::vector<std::string> ArchiveEntryNames(const std::filesystem::path& path) {
  std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  Check(archive_read_open_filename(reader.get(), path.c_str(), 16384), reader.get(), "open");
  std::vector<std::string> names;
  archive_entry* entry = nullptr;
  // The loop stops at the end or at any error, so a damaged archive yields the names read so far
  // without throwing.
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    names.emplace_back(archive_entry_pathname(entry));
  }
  return names;
}

}  // namespace varnolt::testing
