#include "setup/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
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

// A failure of the archive library: its own text for the last failure, and the system's
// error where that tells the user more.
SetupFailure LibraryFailure(SetupFailureKind kind, archive* handle, std::string subject = {}) {
  const char* text = archive_error_string(handle);
  const int number = archive_errno(handle);
  return {kind, IsFileSystemError(number) ? number : 0, std::move(subject),
          text != nullptr ? text : ""};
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

// The archive file, opened for reading without waiting on a FIFO or device and checked
// to be an ordinary file; size receives its length.
int OpenArchiveFile(const fs::path& path, std::uint64_t& size, SetupFailure& failure) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
    failure = {SetupFailureKind::OpenArchive, errno, path.string()};
    if (descriptor >= 0) {
      ::close(descriptor);
    }
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    failure = {SetupFailureKind::ArchiveNotOrdinaryFile, 0, path.string()};
    ::close(descriptor);
    return -1;
  }
  ::fcntl(descriptor, F_SETFL, 0);
  size = static_cast<std::uint64_t>(status.st_size);
  return descriptor;
}

bool StartsLikeGzip(int descriptor) {
  std::array<unsigned char, 2> magic{};
  return ::pread(descriptor, magic.data(), magic.size(), 0) == 2 && magic[0] == 0x1F &&
         magic[1] == 0x8B;
}

// Reads a gzip file to its end, so that zlib checks the CRC and length in the trailer of
// every member (the archive reader does not). Stops, refusing it, beyond limit bytes.
SetupFailure CheckGzip(int descriptor, std::uint64_t limit) {
  const int copy = ::dup(descriptor);
  if (copy < 0) {
    return {SetupFailureKind::Read, errno, "the archive"};
  }
  gzFile file = ::gzdopen(copy, "rb");
  if (file == nullptr) {
    ::close(copy);
    return SetupFailureKind::ArchiveUnreadable;
  }
  std::vector<char> buffer(kReadBlockBytes);
  std::uint64_t total = 0;
  SetupFailure error;
  while (true) {
    const int got = ::gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) {
      int code = Z_OK;
      const char* text = ::gzerror(file, &code);
      error = {SetupFailureKind::ArchiveDamaged, 0, "", text != nullptr ? text : "unreadable"};
      break;
    }
    if (got == 0) {
      int code = Z_OK;
      const char* text = ::gzerror(file, &code);
      if (code != Z_OK) {
        error = {SetupFailureKind::ArchiveDamaged, 0, "", text != nullptr ? text : "cut off"};
      }
      break;
    }
    total += static_cast<std::uint64_t>(got);
    if (total > limit) {
      error = {SetupFailureKind::ArchiveTooLarge, 0, "", std::to_string(limit)};
      break;
    }
  }
  const int closed = ::gzclose_r(file);
  if (!error.Failed() && closed != Z_OK) {
    error = {SetupFailureKind::ArchiveDamaged, 0, "", "its compressed data does not end properly"};
  }
  if (!error.Failed() && ::lseek(descriptor, 0, SEEK_SET) != 0) {
    error = {SetupFailureKind::Read, errno, "the archive"};
  }
  return error;
}

ArchiveReader OpenArchive(const fs::path& path, int descriptor, SetupFailure& failure) {
  ArchiveReader reader(archive_read_new());
  // A zip is read through its central directory at the end of the file, so a cut-off
  // zip is noticed; a tar must be gzip-compressed, whose trailer shows a cut likewise.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_fd(reader.get(), descriptor, kReadBlockBytes) != ARCHIVE_OK) {
    failure = LibraryFailure(SetupFailureKind::ArchiveNotOpened, reader.get(), path.string());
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

// What unpacking one archive may take, and what it took so far.
struct UnpackBudget {
  std::uint64_t ByteLimit = 0;
  std::uint64_t Bytes = 0;
  std::uint64_t Entries = 0;

  // Counts more bytes; false when the limit is passed.
  bool Take(std::uint64_t more) {
    Bytes += more;
    return Bytes <= ByteLimit;
  }
  // kind: UnpackLimit, or UnpackPastLimit while an entry's data is written.
  SetupFailure Refusal(SetupFailureKind kind) const {
    return {kind, 0, "", std::to_string(ByteLimit)};
  }
};

// Checks one entry and points its names into the staging folder. Returns why it is
// refused, or no failure (skip is set for the archive's root folder entry).
SetupFailure PrepareEntry(archive_entry* entry, const fs::path& staging, const fs::path& folder,
                          const fs::path& applicationFolder, bool& skip) {
  const char* rawName = archive_entry_pathname(entry);
  if (rawName == nullptr) {
    return SetupFailureKind::EntryUnnamed;
  }
  const auto refuse = [](SetupFailure why, std::string name) {
    why.Entry = std::move(name);
    return why;
  };
  SetupFailureKind refusal = SetupFailureKind::None;
  const std::string name = SafeEntryName(rawName, refusal);
  if (refusal != SetupFailureKind::None) {
    return refuse(refusal, rawName);
  }
  skip = name.empty();
  if (skip) {
    return {};
  }
  if (const SetupFailure why = WhyProtected(folder / name, applicationFolder); why.Failed()) {
    return refuse(why, name);
  }
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    const std::string target = SafeEntryName(hardlink, refusal);
    if (refusal != SetupFailureKind::None || target.empty()) {
      return refuse(SetupFailureKind::HardLinkOutside, name);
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
          return refuse(SetupFailureKind::LinkOutside, name);
        }
        break;
      }
      default:
        return refuse(SetupFailureKind::UnsupportedEntry, name);
    }
  }
  // No set-user-id, set-group-id or sticky bit comes out of an update.
  archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
  archive_entry_set_pathname(entry, (staging / name).c_str());
  return {};
}

// Copies one entry's data; counted is what the budget holds for it already (its declared
// size), and data beyond that is counted as it comes.
SetupFailure CopyEntryData(archive* reader, archive* writer, std::uint64_t counted,
                           UnpackBudget& budget) {
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
      return {};
    }
    if (status != ARCHIVE_OK) {
      return LibraryFailure(SetupFailureKind::ReadEntryData, reader);
    }
    const std::uint64_t end = static_cast<std::uint64_t>(offset < 0 ? 0 : offset) + size;
    if (end > counted) {
      if (!budget.Take(end - counted)) {
        return budget.Refusal(SetupFailureKind::UnpackPastLimit);
      }
      counted = end;
    }
    // A failed write is a warning to libarchive; here it is the failure it is.
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return LibraryFailure(SetupFailureKind::WriteEntryData, writer);
    }
  }
}

// Unpacks every entry of archive into staging.
SetupFailure UnpackIntoStaging(const fs::path& archivePath, const fs::path& staging,
                               const fs::path& folder, const fs::path& applicationFolder) {
  SetupFailure failure;
  std::uint64_t archiveSize = 0;
  const int descriptor = OpenArchiveFile(archivePath, archiveSize, failure);
  if (descriptor < 0) {
    return failure;
  }
  struct DescriptorCloser {
    int Descriptor;
    ~DescriptorCloser() { ::close(Descriptor); }
  } closer{descriptor};
  UnpackBudget budget;
  budget.ByteLimit = std::min(kMaxUnpackedBytes, archiveSize * kMaxUnpackRatio);
  // The tar stream holds headers and padding beside the files' bytes: its own bound only
  // keeps the check's time in reason.
  if (StartsLikeGzip(descriptor)) {
    failure = CheckGzip(descriptor, kMaxUnpackedBytes + kMaxArchiveEntries * 2048);
    if (failure.Failed()) {
      return failure;
    }
  }
  ArchiveReader reader = OpenArchive(archivePath, descriptor, failure);
  if (!reader) {
    return failure;
  }
  DiskWriter writer = OpenDiskWriter();
  bool first = true;
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      break;
    }
    if (status != ARCHIVE_OK) {
      return LibraryFailure(SetupFailureKind::EntryUnreadable, reader.get());
    }
    if (first && !IsAcceptedContainer(reader.get())) {
      return SetupFailureKind::UnknownFormat;
    }
    first = false;
    if (++budget.Entries > kMaxArchiveEntries) {
      return {SetupFailureKind::TooManyEntries, 0, "", std::to_string(kMaxArchiveEntries)};
    }
    bool skip = false;
    failure = PrepareEntry(entry, staging, folder, applicationFolder, skip);
    if (failure.Failed()) {
      return failure;
    }
    if (skip) {
      continue;
    }
    // A file counts with its full length, holes of a sparse file included.
    std::uint64_t declared = 0;
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) != 0 &&
        archive_entry_size(entry) > 0) {
      declared = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    if (!budget.Take(declared)) {
      return budget.Refusal(SetupFailureKind::UnpackLimit);
    }
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return LibraryFailure(SetupFailureKind::CreateEntry, writer.get());
    }
    failure = CopyEntryData(reader.get(), writer.get(), declared, budget);
    if (failure.Failed()) {
      return failure;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return LibraryFailure(SetupFailureKind::FinishEntry, writer.get());
    }
  }
  if (first) {
    return SetupFailureKind::NoEntries;
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return LibraryFailure(SetupFailureKind::FinishFolders, writer.get());
  }
  return {};
}

bool IsRealFolder(const fs::file_status& status) {
  return fs::is_directory(status);
}

// Lists how the staged tree below stagedFolder goes into targetFolder: a folder that is
// new goes whole, a folder that exists already takes the staged folder's content, any
// other entry takes its name's place (what stood there is kept until the commit).
SetupFailure PlanTree(const fs::path& stagedFolder, const fs::path& targetFolder,
                      std::vector<UpdateJournal::Placement>& placements, ExtractionResult& result) {
  std::error_code error;
  for (fs::directory_iterator it(stagedFolder, error), end; !error && it != end;
       it.increment(error)) {
    const fs::path target = targetFolder / it->path().filename();
    const fs::file_status staged = EntryStatus(it->path());
    const fs::file_status existing = EntryStatus(target);
    if (IsRealFolder(staged) && IsRealFolder(existing)) {
      if (SetupFailure failed = PlanTree(it->path(), target, placements, result); failed.Failed()) {
        return failed;
      }
      continue;
    }
    if (fs::exists(existing)) {
      ++result.Replaced;
    }
    placements.push_back({it->path(), target});
    ++result.Placed;
  }
  if (error) {
    return {SetupFailureKind::ReadStaged, error.value(), stagedFolder.string()};
  }
  return {};
}

// Creates folder when it does not exist yet, through the journal; fails when something
// else stands there or its parent is missing.
SetupFailure EnsureFolder(const fs::path& folder, UpdateJournal& journal) {
  const fs::file_status status = EntryStatus(folder);
  if (fs::is_directory(status)) {
    return {};
  }
  if (fs::exists(status)) {
    return {SetupFailureKind::NotAFolder, 0, folder.string()};
  }
  fs::path made;
  if (SetupFailure failure = journal.NewTemporary(folder.parent_path(), kCopyPrefix, made);
      failure.Failed()) {
    return failure;
  }
  if (::mkdir(made.c_str(), 0755) != 0) {
    return {SetupFailureKind::CreateFolder, errno, folder.string()};
  }
  const UpdateJournal::Placement placement{made, folder};
  return journal.Place({&placement, 1});
}

std::optional<fs::path> MakeStagingFolder(const fs::path& folder, UpdateJournal& journal,
                                          SetupFailure& failure) {
  fs::path staging;
  failure = journal.NewTemporary(folder, kStagingPrefix, staging);
  if (failure.Failed()) {
    return std::nullopt;
  }
  if (::mkdir(staging.c_str(), 0700) != 0) {
    failure = {SetupFailureKind::CreateStaging, errno, folder.string()};
    return std::nullopt;
  }
  return staging;
}

}  // namespace

std::string SafeEntryName(std::string_view name, SetupFailureKind& refusal) {
  if (name.starts_with('/')) {
    refusal = SetupFailureKind::AbsoluteEntry;
    return {};
  }
  std::string safe;
  for (const auto part : SplitPath(name)) {
    if (part == "..") {
      refusal = SetupFailureKind::ClimbingEntry;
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

ExtractionResult ExtractArchive(const fs::path& archive, const fs::path& requestedFolder,
                                UpdateJournal& journal) {
  ExtractionResult result;
  const fs::path& applicationFolder = journal.ApplicationFolder();
  const fs::path folder = ResolveHoldingFolders(requestedFolder);
  result.Failure = WhyProtected(folder, applicationFolder);
  if (!result.Failure.Failed()) {
    result.Failure = EnsureFolder(folder, journal);
  }
  if (result.Failure.Failed()) {
    return result;
  }
  // Staging and target paths are built on the folder's real path, so that no link in it
  // trips the writer's refusal to write through links.
  std::error_code error;
  const fs::path realFolder = fs::canonical(folder, error);
  if (error) {
    result.Failure = {SetupFailureKind::Find, error.value(), folder.string()};
    return result;
  }
  const auto staging = MakeStagingFolder(realFolder, journal, result.Failure);
  if (!staging) {
    return result;
  }
  result.Failure = UnpackIntoStaging(archive, *staging, realFolder, applicationFolder);
  if (result.Failure.Failed()) {
    return result;
  }
  std::vector<UpdateJournal::Placement> placements;
  result.Failure = PlanTree(*staging, realFolder, placements, result);
  if (!result.Failure.Failed()) {
    result.Failure = journal.Place(placements);
  }
  if (result.Failure.Failed()) {
    result.Placed = 0;
    result.Replaced = 0;
  }
  // The staging folder, holding what the new entries replaced, goes with the commit.
  return result;
}

}  // namespace varnolt::setup
