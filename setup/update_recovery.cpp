/*
 * Brings an application folder back to a whole state after an update was cut short: it replays the
 * update journal under the update lock, writes the result to the log, and then deletes downloads
 * that no update owns. RecoverInterruptedUpdate is the entry that takes the lock itself; it first
 * checks cheaply for a journal or a stale download so that, with neither, the lock file is never
 * touched. RecoverWithLockHeld turns Replay's result into a RecoveryOutcome and logs it.
 * StaleDownloads looks only at the folder's top level, and ReadAttachedScript reads just the end
 * of a file to find its script.
 */
#include "setup/update_recovery.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "setup/setup_constants.h"
#include "setup/setup_paths.h"
#include "setup/setup_texts.h"
#include "setup/update_journal.h"

namespace varnolt::setup {

namespace fs = std::filesystem;

// Only Failed falls through the switch, so the collected problems are written to the log only when
// Replay could not finish or take the update back.
RecoveryOutcome RecoverWithLockHeld(const fs::path& applicationFolder, SetupLog& log) {
  std::vector<SetupFailure> problems;
  switch (UpdateJournal::Replay(applicationFolder, problems)) {
    case UpdateJournal::ReplayOutcome::NoJournal:
      return RecoveryOutcome::NothingToDo;
    case UpdateJournal::ReplayOutcome::TakenBack:
      log.Write(
          "recovery: an update that was cut short has been taken back; the program is as it "
          "was before that update");
      return RecoveryOutcome::TakenBack;
    case UpdateJournal::ReplayOutcome::Finished:
      log.Write(
          "recovery: an update that was cut short after it was complete has been finished; "
          "its leftovers are deleted");
      return RecoveryOutcome::Finished;
    case UpdateJournal::ReplayOutcome::Failed:
      break;
  }
  // Each problem gets its own log line before the closing line, so the log shows the causes first
  // and then that the journal was kept.
  for (const auto& problem : problems) {
    log.Write("FAILED: recovery: " + SetupFailureText(problem));
  }
  log.Write(
      "FAILED: recovery: the record of the update that was cut short is kept; the next start "
      "tries again");
  return RecoveryOutcome::Failed;
}

namespace {

bool IsDownloadFolder(const fs::path& path) {
  return fs::is_directory(EntryStatus(path)) && IsDownloadFolderName(path.filename().string());
}

// A setup program with a script attached; a file another program links to is not ours.
bool IsSetupProgramWithScript(const fs::path& path) {
  // hard_link_count reports into error instead of throwing; a file with other links or an
  // unreadable count is not ours, and because && stops early, such a file is never opened for its
  // trailer.
  std::error_code error;
  return fs::is_regular_file(EntryStatus(path)) && fs::hard_link_count(path, error) == 1 &&
         !error && !ReadAttachedScript(path.string()).Failure.Failed();
}

// Deletes what StaleDownloads finds; the caller holds the update lock. Returns whether
// anything was deleted.
bool DeleteStaleDownloads(const fs::path& folder, SetupLog& log) {
  bool deleted = false;
  for (const fs::path& path : StaleDownloads(folder)) {
    std::error_code error;
    // A failed delete is logged as a warning and skipped, so the remaining downloads are still
    // tried; it does not count toward the returned result.
    fs::remove_all(path, error);
    if (error) {
      log.Write(
          "warning: " + SetupFailureText({SetupFailureKind::Delete, error.value(), path.string()}) +
          " (left by an update that was cut short)");
      continue;
    }
    log.Write("recovery: deleted \"" + path.string() +
              "\", downloaded for an update that was cut short before it began");
    deleted = true;
  }
  return deleted;
}

}  // namespace

std::vector<fs::path> StaleDownloads(const fs::path& applicationFolder) {
  std::vector<fs::path> folders;
  std::vector<fs::path> files;
  std::error_code error;
  // Only the top level is walked, since directory_iterator does not descend; an error opening or
  // advancing it ends the loop with what was gathered so far.
  for (fs::directory_iterator it(applicationFolder, error), end; !error && it != end;
       it.increment(error)) {
    (IsDownloadFolder(it->path()) ? folders : files).push_back(it->path());
  }
  // The setup program is moved beside the program while its archive stays in the download
  // folder until REMOVESETUP deletes both: without such a folder there is no setup program
  // left over either, and the start opens no file at all.
  if (folders.empty()) {
    return {};
  }
  // Files are opened to look for a script only here, after a download folder was found; the result
  // lists the folders first, then the files.
  std::erase_if(files, [](const fs::path& path) { return !IsSetupProgramWithScript(path); });
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

update_script::TrailerReading ReadAttachedScript(const std::string& path) {
  update_script::TrailerReading reading;
  platform::File file;
  std::uint64_t length = 0;
  platform::FileFailure opened = file.OpenForReading(path);
  if (!opened.Failed()) {
    opened = file.Length(length);
  }
  if (opened.Failed()) {
    reading.Failure = {update_script::ScriptProblem::FileUnreadable, opened.SystemError, path};
    return reading;
  }
  // A file shorter than the count field cannot hold a trailer, so an empty trailer is decoded and
  // DecodeTrailer reports the problem like any malformed one.
  if (length < update_script::kTrailerCountDigits) {
    return update_script::DecodeTrailer({});
  }
  std::array<std::uint8_t, update_script::kTrailerCountDigits> count{};
  std::size_t got = 0;
  if (file.ReadAt(length - count.size(), count, got).Failed() || got != count.size()) {
    reading.Failure = {update_script::ScriptProblem::FileEndUnreadable, 0, path};
    return reading;
  }
  // The count is untrusted: only a count that fits a script and the file is followed.
  std::size_t trailerSize = update_script::TrailerSizeFromCount(count);
  // A size of 0, or one larger than the whole file, is not followed; only the count bytes go to
  // DecodeTrailer, so no read ever starts before the beginning of the file.
  if (trailerSize == 0 || trailerSize > length) {
    return update_script::DecodeTrailer(count);
  }
  std::vector<std::uint8_t> trailer(trailerSize);
  if (file.ReadAt(length - trailerSize, trailer, got).Failed() || got != trailer.size()) {
    reading.Failure = {update_script::ScriptProblem::FileEndUnreadable, 0, path};
    return reading;
  }
  return update_script::DecodeTrailer(trailer);
}

// If the folder cannot be resolved, for example because it no longer exists, there is nothing to
// recover.
RecoveryOutcome RecoverInterruptedUpdate(const std::string& applicationFolder) {
  std::error_code error;
  const fs::path folder = fs::canonical(applicationFolder, error);
  if (error) {
    return RecoveryOutcome::NothingToDo;
  }
  struct stat status {};
  // lstat checks the name itself without following it, so even a journal name that is a dangling
  // link still counts as present.
  const bool journal = ::lstat(UpdateJournal::JournalPath(folder).c_str(), &status) == 0;
  if (!journal && StaleDownloads(folder).empty()) {
    return RecoveryOutcome::NothingToDo;
  }
  platform::FolderLock lock;
  platform::FileFailure lockFailure;
  // TryLock does not wait: a lock held by another process means its update is under way, and that
  // is reported as Busy.
  switch (lock.TryLock(folder.string(), update_script::kUpdateLockFileName, lockFailure)) {
    case platform::FolderLock::Result::Locked:
      break;
    case platform::FolderLock::Result::HeldElsewhere:
      return RecoveryOutcome::Busy;
    case platform::FolderLock::Result::Failed:
      return RecoveryOutcome::Failed;
  }
  SetupLog log((folder / kLogFileName).string());
  const RecoveryOutcome outcome = RecoverWithLockHeld(folder, log);
  // The downloads wait until the folder is whole again: a failed recovery keeps them.
  if (outcome == RecoveryOutcome::Failed) {
    return outcome;
  }
  // Runs after any outcome that is not Failed, including NothingToDo, because downloads can be
  // stale even when there is no journal.
  const bool deleted = DeleteStaleDownloads(folder, log);
  // Cleaned only when no journal was found and at least one download was deleted; TakenBack or
  // Finished is returned unchanged even if downloads were deleted too.
  return outcome == RecoveryOutcome::NothingToDo && deleted ? RecoveryOutcome::Cleaned : outcome;
}

}  // namespace varnolt::setup
