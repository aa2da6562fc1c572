#include "setup/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "setup/setup_constants.h"
#include "setup/setup_paths.h"

namespace varnolt::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBlockBytes = 64 * 1024;

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
using ArchiveReader = std::unique_ptr<archive, ReaderDeleter>;
using DiskWriter = std::unique_ptr<archive, WriterDeleter>;

// The file-system failures whose system text tells the user more than libarchive's own.
bool IsFileSystemError(int number) {
  constexpr std::array kErrors = {ENOSPC, EFBIG,   EDQUOT, EIO,          EROFS,  EACCES, EPERM,
                                  ENOENT, ENOTDIR, EISDIR, ENAMETOOLONG, EMFILE, ENFILE, ENOMEM};
  return std::find(kErrors.begin(), kErrors.end(), number) != kErrors.end();
}

// libarchive's text for the last failure, with the system's reason when it has one.
std::string ArchiveError(archive* handle, std::string_view fallback) {
  const char* text = archive_error_string(handle);
  std::string error = text != nullptr ? std::string(text) : std::string(fallback);
  const int number = archive_errno(handle);
  if (IsFileSystemError(number)) {
    const std::string reason = std::strerror(number);
    if (error.find(reason) == std::string::npos) {
      error += " (" + reason + ")";
    }
  }
  return error;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return parts;
}

ArchiveReader OpenArchive(const fs::path& path, std::string& error) {
  ArchiveReader reader(archive_read_new());
  // A zip is read through its central directory at the end of the file, so a cut-off
  // zip is noticed; a tar must be gzip-compressed, whose trailer shows a cut likewise.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), kReadBlockBytes) != ARCHIVE_OK) {
    error = "cannot open the archive \"" + path.string() +
            "\": " + ArchiveError(reader.get(), "unknown format");
    return nullptr;
  }
  return reader;
}

DiskWriter OpenDiskWriter() {
  DiskWriter writer(archive_write_disk_new());
  // Paths are checked before they get here; these flags are a second line: never write
  // through a link, never follow "..".
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  return writer;
}

// A tar must come gzip-compressed; a zip has no outer filter.
bool IsAcceptedContainer(archive* reader) {
  const int format = archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK;
  if (format == ARCHIVE_FORMAT_ZIP) {
    return true;
  }
  return format == ARCHIVE_FORMAT_TAR && archive_filter_count(reader) == 2 &&
         archive_filter_code(reader, 0) == ARCHIVE_FILTER_GZIP;
}

// Checks one entry and points its names into the staging folder. Returns why it is
// refused, or "" (skip is set for the archive's root folder entry).
std::string PrepareEntry(archive_entry* entry, const fs::path& staging, bool& skip) {
  const char* rawName = archive_entry_pathname(entry);
  if (rawName == nullptr) {
    return "an entry has no name";
  }
  std::string reason;
  const std::string name = SafeEntryName(rawName, reason);
  if (!reason.empty()) {
    return "entry \"" + std::string(rawName) + "\" refused: " + reason;
  }
  skip = name.empty();
  if (skip) {
    return {};
  }
  const auto refuse = [&](std::string_view why) {
    return "entry \"" + name + "\" refused: " + std::string(why);
  };
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    const std::string target = SafeEntryName(hardlink, reason);
    if (!reason.empty() || target.empty()) {
      return refuse("it is a hard link to a file outside the folder");
    }
    archive_entry_set_hardlink(entry, (staging / target).c_str());
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
      case AE_IFDIR:
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (target == nullptr || !LinkStaysInside(name, target)) {
          return refuse("it is a link that points outside the folder");
        }
        break;
      }
      default:
        return refuse("it is no file, folder or link");
    }
  }
  // No set-user-id, set-group-id or sticky bit comes out of an update.
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  archive_entry_set_pathname(entry, (staging / name).c_str());
  return {};
}

std::string CopyEntryData(archive* reader, archive* writer) {
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return {};
    }
    if (status < ARCHIVE_WARN) {
      return ArchiveError(reader, "the archive is damaged");
    }
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return ArchiveError(writer, "cannot write");
    }
  }
}

// Unpacks every entry of archive into staging. Returns "" or what failed.
std::string UnpackIntoStaging(const fs::path& archivePath, const fs::path& staging) {
  std::string error;
  ArchiveReader reader = OpenArchive(archivePath, error);
  if (!reader) {
    return error;
  }
  DiskWriter writer = OpenDiskWriter();
  bool first = true;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      break;
    }
    if (status < ARCHIVE_WARN) {
      return "the archive is damaged: " + ArchiveError(reader.get(), "unreadable entry");
    }
    if (first && !IsAcceptedContainer(reader.get())) {
      return "the archive is neither a .tar.gz nor a .zip archive";
    }
    first = false;
    bool skip = false;
    if (std::string refused = PrepareEntry(entry, staging, skip); !refused.empty()) {
      return refused;
    }
    if (skip) {
      continue;
    }
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return "cannot unpack: " + ArchiveError(writer.get(), "cannot create an entry");
    }
    if (std::string copyError = CopyEntryData(reader.get(), writer.get()); !copyError.empty()) {
      return "cannot unpack: " + copyError;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return "cannot unpack: " + ArchiveError(writer.get(), "cannot finish an entry");
    }
  }
  if (first) {
    return "the archive holds no entries";
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return "cannot unpack: " + ArchiveError(writer.get(), "cannot finish the folders");
  }
  return {};
}

bool IsRealFolder(const fs::file_status& status) {
  return fs::is_directory(status);
}

// Moves the staged tree below stagedFolder into targetFolder: a folder that is new moves
// whole, a folder that exists already takes the staged folder's content, any other entry
// takes its name's place (what stood there is kept aside in the journal).
std::string PlaceTree(const fs::path& stagedFolder, const fs::path& targetFolder,
                      UpdateJournal& journal, ExtractionResult& result) {
  std::error_code error;
  for (fs::directory_iterator it(stagedFolder, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path target = targetFolder / it->path().filename();
    const fs::file_status staged = EntryStatus(it->path());
    const fs::file_status existing = EntryStatus(target);
    if (IsRealFolder(staged) && IsRealFolder(existing)) {
      if (std::string failed = PlaceTree(it->path(), target, journal, result); !failed.empty()) {
        return failed;
      }
      continue;
    }
    if (fs::exists(existing)) {
      if (std::string failed = journal.MoveAside(target); !failed.empty()) {
        return failed;
      }
      ++result.Replaced;
    }
    if (std::string failed = journal.MoveInto(it->path(), target); !failed.empty()) {
      return failed;
    }
    ++result.Placed;
  }
  return error ? FailureText("read the staged folder", stagedFolder, error.value()) : "";
}

// Creates folder when it does not exist yet (recording it); fails when something else
// stands there or its parent is missing.
std::string EnsureFolder(const fs::path& folder, UpdateJournal& journal) {
  const fs::file_status status = EntryStatus(folder);
  if (fs::is_directory(status)) {
    return {};
  }
  if (fs::exists(status)) {
    return "\"" + folder.string() + "\" is not a folder";
  }
  std::error_code error;
  if (!fs::create_directory(folder, error)) {
    return FailureText("create the folder", folder, error ? error.value() : EEXIST);
  }
  journal.RecordCreated(folder);
  return {};
}

std::optional<fs::path> MakeStagingFolder(const fs::path& folder, std::string& error) {
  std::string pattern = (folder / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = FailureText("create a staging folder in", folder, errno);
    return std::nullopt;
  }
  return fs::path(pattern);
}

}  // namespace

std::string SafeEntryName(std::string_view name, std::string& reason) {
  if (name.starts_with('/')) {
    reason = "its path is absolute";
    return {};
  }
  std::string safe;
  for (const auto part : SplitPath(name)) {
    if (part == "..") {
      reason = "its path leads out of the folder with \"..\"";
      return {};
    }
    safe += safe.empty() ? "" : "/";
    safe += part;
  }
  return safe;
}

bool LinkStaysInside(std::string_view entryName, std::string_view target) {
  if (target.empty() || target.starts_with('/')) {
    return false;
  }
  const auto linkParts = SplitPath(entryName);
  if (linkParts.empty()) {
    return false;
  }
  // The link's folder is a real folder (nothing is written through a link), so leading
  // ".." steps climb real folders. A ".." after a name is refused: that name may itself
  // be a link ("b" -> "."), and "b/.." would then climb one folder higher than it reads.
  std::size_t climb = 0;
  bool named = false;
  for (const auto part : SplitPath(target)) {
    if (part != "..") {
      named = true;
    } else if (named) {
      return false;
    } else {
      ++climb;
    }
  }
  return climb < linkParts.size();
}

ExtractionResult ExtractArchive(const fs::path& archive, const fs::path& folder,
                                UpdateJournal& journal) {
  ExtractionResult result;
  result.Error = EnsureFolder(folder, journal);
  if (!result.Error.empty()) {
    return result;
  }
  // Staging and target paths are built on the folder's real path, so that no link in it
  // trips the writer's refusal to write through links.
  std::error_code error;
  const fs::path realFolder = fs::canonical(folder, error);
  if (error) {
    result.Error = FailureText("find", folder, error.value());
    return result;
  }
  const auto staging = MakeStagingFolder(realFolder, result.Error);
  if (!staging) {
    return result;
  }
  result.Error = UnpackIntoStaging(archive, *staging);
  if (result.Error.empty()) {
    result.Error = PlaceTree(*staging, realFolder, journal, result);
  }
  fs::remove_all(*staging, error);
  return result;
}

}  // namespace varnolt::setup
