/*
 * Keeps an append-only record on disk of every change an update makes in the application folder.
 * With it the changes can be committed, taken back, or settled on a later start after a kill. Each
 * step first appends a record line, synced with fdatasync, and only then renames anything. A
 * replacement uses RENAME_EXCHANGE, so the old entry survives under the new file's temporary name
 * as its backup. Commit flushes the file systems, appends the C line and deletes backups and
 * temporaries; RollBack undoes the records newest first. Replay reads a journal left behind and
 * finishes it if a C line is present, or takes it back otherwise.
 */
#include "setup/update_journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/descriptor_io.h"
#include "setup/setup_constants.h"
#include "setup/setup_paths.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

namespace fs = std::filesystem;

namespace {

// Replay needs this exact first line; a file without it is read as holding no steps.
constexpr std::string_view kJournalHeader = "varnolt zsetup journal 1\n";
// Its presence in a journal read back means the update was committed, so Replay finishes rather
// than takes back.
constexpr char kCommitLine[] = "C\n";
// A journal holds a few lines per entry of an update; far more than any can hold is no
// journal of ours, and is not read whole into memory.
constexpr std::uintmax_t kMaxJournalBytes = 256ULL * 1024 * 1024;

// Opens folder and hands its descriptor to flush (fsync or syncfs). Returns the system's
// error, 0 on success.
int FlushThrough(const fs::path& folder, int (*flush)(int descriptor)) {
  // O_DIRECTORY makes the open fail unless folder is a folder.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return errno;
  }
  // errno is read before close, which could change it.
  const int error = flush(descriptor) == 0 ? 0 : errno;
  ::close(descriptor);
  return error;
}

// Flushes a folder's entries (names created, renamed or removed in it) to disk.
int SyncFolder(const fs::path& folder) {
  // fsync on a folder's descriptor makes its entry changes durable, not the contents of the files
  // in it.
  return FlushThrough(folder, ::fsync);
}

// Flushes everything written to the file system that holds folder.
int SyncFileSystem(const fs::path& folder) {
  // syncfs flushes the whole file system, which covers file contents written through other
  // descriptors.
  return FlushThrough(folder, ::syncfs);
}

// Adds folder to folders unless one on the same file system is listed already: one flush
// per file system is enough.
void AddFileSystem(std::vector<std::pair<dev_t, fs::path>>& folders, const fs::path& folder) {
  // stat follows links, so a folder reached through a link counts under the file system it really
  // lies on.
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return;  // gone (a folder the update removed): nothing of it to flush
  }
  for (const auto& [device, path] : folders) {
    if (device == status.st_dev) {
      return;
    }
  }
  folders.emplace_back(status.st_dev, folder);
}

// lstat describes a link itself rather than what it points to, so a dangling link still exists
// here.
std::optional<struct stat> Identity(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return status;
}

bool Exists(const fs::path& path) {
  return Identity(path).has_value();
}

// An entry that could not be put back from its backup, which is kept.
SetupFailure PutBackFailure(const fs::path& target, int error, const fs::path& backup) {
  // Other holds the backup path, which SetupFailureText shows as where the entry is kept.
  return {SetupFailureKind::PutBack, error, target.string(), backup.string()};
}

SetupFailure RemoveAll(const fs::path& path) {
  std::error_code error;
  // remove_all on a missing path removes nothing and reports no error, so an entry already gone
  // undoes or finishes without a failure.
  fs::remove_all(path, error);
  if (error) {
    return {SetupFailureKind::Delete, error.value(), path.string()};
  }
  return {};
}

// Accepts only upper-case digits, the same as the script trailer: "2F61" gives "/a", while "2f61"
// or "2F6" give nothing.
std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) {
    return std::nullopt;
  }
  const auto value = [](char digit) -> int {
    if (digit >= '0' && digit <= '9') {
      return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
      return digit - 'A' + 10;
    }
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]);
    const int low = value(hex[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

// A path from the journal: relative, plain and below the folder, or nothing.
std::optional<fs::path> RecordedPath(std::string_view hex) {
  const auto text = HexDecode(hex);
  // A NUL byte would cut the path short in the system calls, so it is refused here.
  if (!text || text->empty() || text->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  const fs::path path(*text);
  if (path.is_absolute()) {
    return std::nullopt;
  }
  // An empty part comes from a trailing slash, for example, since "lib/" iterates as "lib" and "".
  for (const auto& part : path) {
    if (part == ".." || part == "." || part.empty()) {
      return std::nullopt;
    }
  }
  return path;
}

// Splits at every single blank, so "X 61 62" gives "X", "61" and "62", and two blanks in a row
// give an empty field, which RecordedPath refuses.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const auto blank = line.find(' ');
    fields.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) {
      break;
    }
    line.remove_prefix(blank + 1);
  }
  return fields;
}

template <typename Number>
std::optional<Number> ReadNumber(std::string_view text) {
  // Twenty digits is the length of the largest 64-bit unsigned value; signs, blanks and other
  // characters are refused.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  unsigned long long value = 0;
  for (const char digit : text) {
    value = value * 10 + static_cast<unsigned long long>(digit - '0');
  }
  return static_cast<Number>(value);
}

}  // namespace

UpdateJournal::UpdateJournal(fs::path applicationFolder)
    : applicationFolder_(std::move(applicationFolder)) {}

// Only the descriptor is closed; the journal file stays, so an update left open is settled by
// Replay on the next start.
UpdateJournal::~UpdateJournal() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

fs::path UpdateJournal::JournalPath(const fs::path& applicationFolder) {
  return applicationFolder / kJournalFileName;
}

// Lexical only, with no link resolution. With folder /opt/app, /opt/app/lib/x gives lib/x,
// /opt/other gives "../other" and is refused, and /opt/app itself gives "." and is refused too.
SetupFailure UpdateJournal::Relative(const fs::path& path, fs::path& relative) const {
  relative = path.lexically_normal().lexically_relative(applicationFolder_);
  if (relative.empty() || *relative.begin() == ".." || relative == ".") {
    return {SetupFailureKind::OutsideFolder, 0, path.string(), applicationFolder_.string()};
  }
  return {};
}

fs::path UpdateJournal::Absolute(const fs::path& relative) const {
  return applicationFolder_ / relative;
}

// Names take the form prefix, pid, "-" and counter. With pid 4242 they are tried as
// <prefix>4242-0, <prefix>4242-1 and so on, until lstat reports ENOENT. nextNumber_ only grows, so
// one run never offers the same name twice.
SetupFailure UpdateJournal::FreeName(const fs::path& folder, std::string_view prefix,
                                     fs::path& name) {
  const std::string stem = std::string(prefix) + std::to_string(::getpid()) + "-";
  while (true) {
    name = folder / (stem + std::to_string(nextNumber_++));
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) {
      if (errno == ENOENT) {
        return {};
      }
      // Any lstat error other than ENOENT stops the search instead of guessing.
      return {SetupFailureKind::LookAt, errno, name.string()};
    }
  }
}

SetupFailure UpdateJournal::Append(const std::vector<Record>& records) {
  const fs::path journal = JournalPath(applicationFolder_);
  // The journal is opened on the first record. O_EXCL refuses any file already holding its name.
  if (descriptor_ < 0) {
    // A journal left by an earlier run is taken care of before an update begins; one that
    // is there all the same is never written over.
    descriptor_ = ::open(journal.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor_ < 0) {
      return {SetupFailureKind::CreateRecord, errno, journal.string()};
    }
    int error = platform::WriteToDescriptor(descriptor_, kJournalHeader).SystemError;
    if (error == 0) {
      // The folder is synced after the header, so the journal's name itself is on disk before any
      // step depends on it.
      error = SyncFolder(applicationFolder_);
    }
    if (error != 0) {
      return {SetupFailureKind::WriteRecord, error, journal.string()};
    }
  }
  // One line per record: the kind letter, the hex target, then the hex backup for Replaced and
  // Removed, then device and inode for Placed and Replaced. Placing lib/x gives "N 6C69622F78
  // <device> <inode>".
  std::string text;
  for (const auto& record : records) {
    text.push_back(static_cast<char>(record.What));
    text += " " + update_script::HexEncode(record.Target.string());
    if (record.What == Kind::Replaced || record.What == Kind::Removed) {
      text += " " + update_script::HexEncode(record.Backup.string());
    }
    if (record.What == Kind::Placed || record.What == Kind::Replaced) {
      text += " " + std::to_string(record.Device) + " " + std::to_string(record.Inode);
    }
    text += "\n";
  }
  int error = platform::WriteToDescriptor(descriptor_, text).SystemError;
  // fdatasync before returning means a record is on disk before the caller makes the change it
  // describes.
  if (error == 0 && ::fdatasync(descriptor_) != 0) {
    error = errno;
  }
  if (error != 0) {
    return {SetupFailureKind::WriteRecord, error, journal.string()};
  }
  // The in-memory list grows only after the lines are safely written, so it never holds a step the
  // disk lacks.
  records_.insert(records_.end(), records.begin(), records.end());
  return {};
}

SetupFailure UpdateJournal::NewTemporary(const fs::path& folder, std::string_view prefix,
                                         fs::path& path) {
  if (SetupFailure failure = FreeName(folder, prefix, path); failure.Failed()) {
    return failure;
  }
  // Temporary records carry no backup and inode 0, so Undo and Finish always delete them.
  Record record{Kind::Temporary, {}, {}, 0, 0};
  if (SetupFailure failure = Relative(path, record.Target); failure.Failed()) {
    return failure;
  }
  return Append({record});
}

// All records of a batch are written before any rename. The source's device and inode are recorded
// because after the rename they belong to the target, and that lets Undo tell whether the target
// still holds this update's entry.
SetupFailure UpdateJournal::Place(std::span<const Placement> placements) {
  std::vector<Record> records;
  std::vector<std::pair<dev_t, fs::path>> folders;
  for (const auto& placement : placements) {
    const auto source = Identity(placement.Source);
    if (!source) {
      return {SetupFailureKind::Find, errno, placement.Source.string()};
    }
    // Exists uses lstat, so even a dangling link at the target counts as something to replace.
    Record record{Exists(placement.Target) ? Kind::Replaced : Kind::Placed,
                  {},
                  {},
                  source->st_dev,
                  source->st_ino};
    SetupFailure failure = Relative(placement.Target, record.Target);
    if (!failure.Failed() && record.What == Kind::Replaced) {
      // For a replacement the backup is the source name, because the exchange leaves the old entry
      // there.
      failure = Relative(placement.Source, record.Backup);
    }
    if (failure.Failed()) {
      return failure;
    }
    records.push_back(std::move(record));
    AddFileSystem(folders, placement.Target.parent_path());
  }
  // The new entries' contents reach the disk before any name switches to them.
  for (const auto& [device, folder] : folders) {
    if (const int error = SyncFileSystem(folder); error != 0) {
      return {SetupFailureKind::FlushNew, error, folder.string()};
    }
  }
  if (SetupFailure failure = Append(records); failure.Failed()) {
    return failure;
  }
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const Placement& placement = placements[i];
    const bool replacing = records[i].What == Kind::Replaced;
    // RENAME_NOREPLACE fails instead of overwriting if an entry appeared at the target after the
    // check above.
    const unsigned flags = replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, placement.Source.c_str(), AT_FDCWD, placement.Target.c_str(),
                    flags) != 0) {
      // EINVAL from an exchange is read as the file system lacking support for it.
      if (replacing && errno == EINVAL) {
        // Renames done earlier in the batch stay done; their records let a rollback undo them.
        return {SetupFailureKind::NoExchange, 0, placement.Target.string()};
      }
      return {SetupFailureKind::PutInPlace, errno, placement.Target.string()};
    }
  }
  return {};
}

SetupFailure UpdateJournal::Remove(const fs::path& target) {
  Record record{Kind::Removed, {}, {}, 0, 0};
  fs::path backup;
  // The backup is named in the target's own folder, so the rename never crosses file systems.
  SetupFailure failure = FreeName(target.parent_path(), kBackupPrefix, backup);
  if (!failure.Failed()) {
    failure = Relative(target, record.Target);
  }
  if (!failure.Failed()) {
    failure = Relative(backup, record.Backup);
  }
  if (!failure.Failed()) {
    failure = Append({record});
  }
  if (failure.Failed()) {
    return failure;
  }
  // The entry is moved aside, not deleted; only Finish deletes the backup after a commit.
  if (::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) != 0) {
    return {SetupFailureKind::MoveAside, errno, target.string()};
  }
  return {};
}

SetupFailure UpdateJournal::Undo(const Record& record) const {
  const fs::path target = Absolute(record.Target);
  const auto now = Identity(target);
  // Inode 0 marks records without an identity, so Temporary and Removed records never count as
  // still new.
  const bool stillNew =
      now && now->st_dev == record.Device && now->st_ino == record.Inode && record.Inode != 0;
  switch (record.What) {
    case Kind::Temporary:
      return RemoveAll(target);
    case Kind::Placed:
      // A placed entry is deleted only if it is still the one placed; if the rename never
      // happened, or something else now holds the name, it is left alone.
      return stillNew ? RemoveAll(target) : SetupFailure();
    case Kind::Replaced: {
      const fs::path backup = Absolute(record.Backup);
      if (stillNew &&
          ::renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        return PutBackFailure(target, errno, backup);
      }
      // The backup now holds the new entry, or the new entry was never placed.
      return RemoveAll(backup);
    }
    case Kind::Removed: {
      const fs::path backup = Absolute(record.Backup);
      // RENAME_NOREPLACE fails rather than overwrite an entry that now holds the target's name,
      // and the backup is then kept and named in the failure.
      if (Exists(backup) &&
          ::renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        return PutBackFailure(target, errno, backup);
      }
      return {};
    }
  }
  return {};
}

// After a commit the new entries stay, and only the temporaries and the backups of replaced or
// removed entries are deleted.
SetupFailure UpdateJournal::Finish(const Record& record) const {
  switch (record.What) {
    case Kind::Temporary:
      return RemoveAll(Absolute(record.Target));
    case Kind::Replaced:
    case Kind::Removed:
      return RemoveAll(Absolute(record.Backup));
    case Kind::Placed:
      return {};
  }
  return {};
}

// Errors from unlink and from the folder sync are not reported; the journal is removed on a
// best-effort basis.
void UpdateJournal::DeleteJournal() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
  ::unlink(JournalPath(applicationFolder_).c_str());
  (void)SyncFolder(applicationFolder_);
}

// Newest first, so a later step is undone before the earlier step it built on. On a failure the
// journal stays on disk and the records stay in memory.
std::vector<SetupFailure> UpdateJournal::TakeBack() {
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    if (SetupFailure failure = Undo(*record); failure.Failed()) {
      // Nothing older is touched: it may be what this step would have put back.
      return {std::move(failure)};
    }
  }
  // The restored state reaches the disk before the journal that could restore it again is deleted.
  if (const int error = SyncFileSystem(applicationFolder_); error != 0) {
    return {{SetupFailureKind::FlushRestored, error, applicationFolder_.string()}};
  }
  records_.clear();
  DeleteJournal();
  return {};
}

// Unlike TakeBack, this goes through every record and collects all the problems; the journal is
// deleted only when there are none.
std::vector<SetupFailure> UpdateJournal::FinishAll() {
  std::vector<SetupFailure> problems;
  for (const auto& record : records_) {
    if (SetupFailure failure = Finish(record); failure.Failed()) {
      problems.push_back(std::move(failure));
    }
  }
  if (problems.empty()) {
    records_.clear();
    DeleteJournal();
  }
  return problems;
}

SetupFailure UpdateJournal::Commit(std::vector<SetupFailure>& warnings) {
  // With nothing recorded and no journal open, there is nothing to commit and no file is written.
  if (records_.empty() && descriptor_ < 0) {
    return {};
  }
  std::vector<std::pair<dev_t, fs::path>> folders;
  // The application folder is always flushed, since the journal lives there.
  AddFileSystem(folders, applicationFolder_);
  for (const auto& record : records_) {
    AddFileSystem(folders, Absolute(record.Target).parent_path());
  }
  // Every new file and every renamed name reaches the disk before the commit record does.
  for (const auto& [device, folder] : folders) {
    if (const int error = SyncFileSystem(folder); error != 0) {
      return {SetupFailureKind::FlushUpdate, error, folder.string()};
    }
  }
  // The commit line goes last, after the flush, so a journal that shows C on disk always describes
  // contents that are already on disk.
  int error = platform::WriteToDescriptor(descriptor_, kCommitLine).SystemError;
  if (error == 0 && ::fdatasync(descriptor_) != 0) {
    error = errno;
  }
  if (error != 0) {
    return {SetupFailureKind::RecordComplete, error, JournalPath(applicationFolder_).string()};
  }
  // From here the update counts as committed; a failure to delete a backup or temporary is only a
  // warning.
  warnings = FinishAll();
  if (!warnings.empty()) {
    // Committed all the same: the next start deletes what is left.
    records_.clear();
    // The journal file stays on disk with its C line, so the next start finishes the deletions.
    if (descriptor_ >= 0) {
      ::close(descriptor_);
      descriptor_ = -1;
    }
  }
  return {};
}

// The records and the descriptor are dropped even when TakeBack failed; the journal file then
// stays on disk for Replay.
std::vector<SetupFailure> UpdateJournal::RollBack() {
  if (records_.empty() && descriptor_ < 0) {
    return {};
  }
  std::vector<SetupFailure> problems = TakeBack();
  records_.clear();
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
  return problems;
}

UpdateJournal::ReplayOutcome UpdateJournal::Replay(const fs::path& applicationFolder,
                                                   std::vector<SetupFailure>& problems) {
  const fs::path path = JournalPath(applicationFolder);
  // O_NOFOLLOW refuses a link at the journal's name, and O_NONBLOCK keeps a FIFO there from
  // blocking the open.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    if (errno == ENOENT) {
      return ReplayOutcome::NoJournal;
    }
    problems.push_back({SetupFailureKind::ReadRecord, errno, path.string()});
    return ReplayOutcome::Failed;
  }
  struct stat status {};
  std::string text;
  // Only an ordinary file within kMaxJournalBytes is read, and it is read whole in one buffer.
  bool readable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                  static_cast<std::uintmax_t>(status.st_size) <= kMaxJournalBytes;
  if (readable) {
    text.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    readable = !platform::ReadFromDescriptor(descriptor, text, got).Failed();
    // The text is cut to the bytes actually read, in case fewer came than st_size promised.
    text.resize(got);
  }
  ::close(descriptor);
  if (!readable) {
    problems.push_back({SetupFailureKind::BadRecord, 0, path.string()});
    return ReplayOutcome::Failed;
  }

  // A fresh journal with no descriptor, so the DeleteJournal that TakeBack or FinishAll call only
  // unlinks the file.
  UpdateJournal journal(applicationFolder);
  bool committed = false;
  std::string_view rest(text);
  // A journal cut off while its header was written holds no step yet.
  if (rest.starts_with(kJournalHeader)) {
    rest.remove_prefix(kJournalHeader.size());
  } else {
    rest = {};
  }
  // Only whole lines count: a last line cut off by the kill describes a step not yet taken.
  for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    const auto fields = Fields(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    // Lines that do not start with a one-letter kind are skipped, like every other malformed line
    // below.
    if (fields.empty() || fields[0].size() != 1) {
      continue;
    }
    const char kind = fields[0][0];
    // A C line anywhere marks the journal committed; the record lines around it are still
    // collected.
    if (kind == 'C' && fields.size() == 1) {
      committed = true;
      continue;
    }
    Record record;
    const auto target = fields.size() > 1 ? RecordedPath(fields[1]) : std::nullopt;
    if (!target) {
      continue;
    }
    record.Target = *target;
    std::size_t next = 2;
    // X and D lines carry a backup path; N and X lines carry a device and an inode.
    if (kind == 'X' || kind == 'D') {
      const auto backup = fields.size() > next ? RecordedPath(fields[next]) : std::nullopt;
      if (!backup) {
        continue;
      }
      record.Backup = *backup;
      ++next;
    }
    if (kind == 'N' || kind == 'X') {
      const auto device = fields.size() > next ? ReadNumber<dev_t>(fields[next]) : std::nullopt;
      const auto inode =
          fields.size() > next + 1 ? ReadNumber<ino_t>(fields[next + 1]) : std::nullopt;
      if (!device || !inode) {
        continue;
      }
      record.Device = *device;
      record.Inode = *inode;
    }
    switch (kind) {
      case 'T':
        record.What = Kind::Temporary;
        break;
      case 'N':
        record.What = Kind::Placed;
        break;
      case 'X':
        record.What = Kind::Replaced;
        break;
      case 'D':
        record.What = Kind::Removed;
        break;
      default:
        // An unknown letter is dropped after parsing, so it never becomes a record.
        continue;
    }
    journal.records_.push_back(std::move(record));
  }

  // A committed journal only needs its backups and temporaries deleted; any other journal has all
  // its recorded steps taken back.
  problems = committed ? journal.FinishAll() : journal.TakeBack();
  if (!problems.empty()) {
    return ReplayOutcome::Failed;
  }
  // Finished or TakenBack tells the caller which of the two happened.
  return committed ? ReplayOutcome::Finished : ReplayOutcome::TakenBack;
}

}  // namespace varnolt::setup
