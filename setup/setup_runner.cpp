/*
 * Carries out a parsed update script one line at a time, through a ScriptRunner that
 * RunSetupScript builds for a single run. Script errors are logged first as failures. Then each
 * command goes through Carry: EXTRACT, COPY and DELETE pass through Change into the UpdateJournal,
 * and SLEEP, RUN and REMOVESETUP are handled directly. The failed_ flag decides whether later
 * changing lines are skipped, and it also decides the exit code. Fail takes the journal back at
 * the moment it sets that flag. The journal is committed before each RUN and REMOVESETUP and once
 * more at the end, so a started program sees a settled folder.
 */
#include "setup/setup_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/process_start.h"
#include "setup/archive_extraction.h"
#include "setup/setup_constants.h"
#include "setup/setup_paths.h"
#include "setup/setup_texts.h"
#include "setup/update_journal.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

namespace fs = std::filesystem;
using update_script::ChangesApplication;
using update_script::CommandKind;
using update_script::kMaxSleepSeconds;
using update_script::SetupCommand;
using update_script::SetupScript;

namespace {

// The most CopyBytes asks for in one read; the buffer is allocated once per copy.
constexpr std::size_t kCopyBufferBytes = 64 * 1024;

// Owns one descriptor and closes it at destruction unless it is negative. Copying is deleted, so
// the descriptor is closed once only.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return descriptor_; }
  // Closes now; a delayed write error shows here.
  int Close() {
    const int result = ::close(descriptor_);
    // Set to -1 even when close failed, so the destructor never closes it a second time.
    descriptor_ = -1;
    // Returns the errno value itself rather than -1, so callers can store it in a SetupFailure.
    return result == 0 ? 0 : errno;
  }

 private:
  int descriptor_;
};

// Copies the bytes of the file open as source into the new file at path, open as target.
SetupFailure CopyBytes(int source, const fs::path& from, int target, const fs::path& path) {
  // A short read is taken as the end. A 150000-byte file is read as 65536, 65536 and 18928 bytes
  // and stops after the third read. A file of exactly 65536 bytes takes one more read that returns
  // 0 bytes.
  std::vector<char> buffer(kCopyBufferBytes);
  while (true) {
    std::size_t got = 0;
    // Read failures name the source path and write failures name the target path, so the log shows
    // which side broke.
    if (const auto failure = platform::ReadFromDescriptor(source, buffer, got); failure.Failed()) {
      return {SetupFailureKind::Read, failure.SystemError, from.string()};
    }
    if (const auto failure = platform::WriteToDescriptor(target, {buffer.data(), got});
        failure.Failed()) {
      return {SetupFailureKind::Write, failure.SystemError, path.string()};
    }
    if (got < buffer.size()) {
      return {};  // the end of the file
    }
  }
}

// Copies the ordinary file at from into the new file at path, which the journal reserved.
// On failure the new file may remain; the journal deletes it.
SetupFailure CopyIntoNewFile(const fs::path& from, const fs::path& path) {
  // O_NONBLOCK: a FIFO or a device at from is refused, not waited on.
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // fstat on the open descriptor checks the very file that was opened, not whatever the path names
  // a moment later.
  struct stat status {};
  // errno here belongs to whichever of open or fstat failed.
  if (source.Get() < 0 || ::fstat(source.Get(), &status) != 0) {
    return {SetupFailureKind::Read, errno, from.string()};
  }
  // Folders and special files are refused with no system error, so the text is "is not a file".
  if (!S_ISREG(status.st_mode)) {
    return {SetupFailureKind::NotAFile, 0, from.string()};
  }
  ::fcntl(source.Get(), F_SETFL, 0);
  // Only the permission bits are kept, so setuid, setgid and sticky bits are dropped: 0104755
  // becomes 0755. The process umask still applies at creation.
  const mode_t mode = status.st_mode & 0777;
  // O_EXCL with O_NOFOLLOW fails if anything, a link included, already holds the name, so the
  // reserved name is always created fresh.
  FileDescriptor target(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (target.Get() < 0) {
    return {SetupFailureKind::Create, errno, path.string()};
  }
  if (SetupFailure failure = CopyBytes(source.Get(), from, target.Get(), path); failure.Failed()) {
    return failure;
  }
  // A failure from close is reported as a write failure, since delayed write errors surface there.
  if (const int error = target.Close(); error != 0) {
    return {SetupFailureKind::Write, error, path.string()};
  }
  return {};
}

// The log's text for several failures of one line, "; " between them.
std::string JoinedText(const std::vector<SetupFailure>& failures) {
  // Failures "a" and "b" give "a; b"; an empty list gives "".
  std::string text;
  for (const auto& failure : failures) {
    text += (text.empty() ? "" : "; ") + SetupFailureText(failure);
  }
  return text;
}

// Holds references to the environment and the log, which must outlive it. Its journal is rooted at
// the application folder.
class ScriptRunner {
 public:
  ScriptRunner(const SetupEnvironment& environment, SetupLog& log)
      : environment_(environment), log_(log), journal_(environment.ApplicationFolder) {}

  // Every script error goes through Fail before any command runs. That sets failed_, so all
  // changing lines are skipped, while SLEEP, RUN and REMOVESETUP still run.
  int Run(const SetupScript& script) {
    log_.Write("zsetup started: " + environment_.SetupPath.string());
    for (const auto& error : script.Errors) {
      Fail("line " + std::to_string(error.LineNumber) + " \"" + error.Line +
           "\": " + ScriptFailureText(error.Failure));
    }
    for (const auto& command : script.Commands) {
      Carry(command);
    }
    // The final commit settles whatever the last changing lines did; if it fails, Fail takes those
    // changes back and the exit code becomes kExitUpdateFailed.
    Commit();
    if (failed_) {
      log_.Write("zsetup finished: the update FAILED; see the lines above");
      return kExitUpdateFailed;
    }
    log_.Write("zsetup finished: the update was applied");
    return kExitApplied;
  }

 private:
  // Carries out one line. Nothing here is meant to throw; should the standard library
  // throw all the same (out of memory, say), the line counts as failed like any other, so
  // the update is still taken back and RUN and REMOVESETUP still happen.
  void Carry(const SetupCommand& command) {
    try {
      CarryLine(command);
    } catch (const std::exception& exception) {
      // A changing line that throws is handled like a failed change and triggers a rollback; any
      // other line is only reported as failed.
      if (ChangesApplication(command.Kind)) {
        Fail(command.Line + ": " + exception.what());
      } else {
        Report(command.Line, exception.what());
      }
    }
  }

  // Changing lines go through Change and Fail; the others end in Report, which marks a failure
  // without any rollback.
  void CarryLine(const SetupCommand& command) {
    if (ChangesApplication(command.Kind)) {
      if (failed_) {
        log_.Write("skipped: " + command.Line);
        return;
      }
      std::string detail;
      // detail is filled by Extract and Delete and is logged only on success.
      if (const SetupFailure failure = Change(command, detail); failure.Failed()) {
        Fail(command.Line + ": " + SetupFailureText(failure));
        return;
      }
      log_.Write("ok: " + command.Line + detail);
      return;
    }
    std::string error;
    switch (command.Kind) {
      case CommandKind::Sleep: {
        // sleepLeft_ is one budget for every SLEEP of the run: with 10 seconds left, a SLEEP 30
        // waits 10 and leaves 0, so any later SLEEP waits 0.
        const unsigned seconds = std::min(command.Seconds, sleepLeft_);
        sleepLeft_ -= seconds;
        if (environment_.Sleep) {
          environment_.Sleep(seconds);
        } else {
          std::this_thread::sleep_for(std::chrono::seconds(seconds));
        }
        // A shortened pause logs its own line and returns early, so Report does not write a second
        // "ok".
        if (seconds < command.Seconds) {
          log_.Write("ok: " + command.Line + " (waited " + std::to_string(seconds) +
                     " s: the pauses of one update wait " + std::to_string(kMaxSleepSeconds) +
                     " s at most together)");
          return;
        }
        break;
      }
      case CommandKind::Run:
        // Committing first means the started program sees the updated folder, and nothing can
        // later take back files it is using. Start runs even when failed_ is set, so the user gets
        // the program back.
        Commit();
        error = SetupFailureText(Start(Resolve(command.First)));
        break;
      case CommandKind::RemoveSetup:
        // REMOVESETUP commits too, so the journal holds no open steps while the download folders
        // are removed.
        Commit();
        error = JoinedText(RemoveSetup());
        break;
      // Any other kind is logged as "ok", since error stays empty.
      default:
        break;
    }
    Report(command.Line, error);
  }

  // Returns no failure for kinds that change nothing, though CarryLine never sends those here.
  SetupFailure Change(const SetupCommand& command, std::string& detail) {
    switch (command.Kind) {
      case CommandKind::Extract:
        return Extract(Resolve(command.First), Resolve(command.Second), detail);
      case CommandKind::Copy:
        return Copy(Resolve(command.First), Resolve(command.Second));
      case CommandKind::Delete:
        return Delete(Resolve(command.First), detail);
      default:
        return {};
    }
  }

  fs::path Resolve(const std::string& path) const {
    return ResolveScriptPath(path, environment_.ApplicationFolder);
  }

  SetupFailure RefuseOutside(const fs::path& path) const {
    return WhyNotInside(path, environment_.ApplicationFolder);
  }

  // Only the destination folder must lie inside the application folder; the archive may be read
  // from anywhere.
  SetupFailure Extract(const fs::path& archive, const fs::path& folder, std::string& detail) {
    if (SetupFailure refused = RefuseOutside(folder); refused.Failed()) {
      return refused;
    }
    const ExtractionResult result = ExtractArchive(archive, folder, journal_);
    detail = " (" + std::to_string(result.Placed) + " placed, " + std::to_string(result.Replaced) +
             " replaced)";
    return result.Failure;
  }

  // to is taken by value because it may gain the file name and be resolved. COPY "a/b.txt" "lib"
  // onto an existing folder lib writes lib/b.txt.
  SetupFailure Copy(const fs::path& from, fs::path to) {
    if (fs::is_directory(TargetStatus(to))) {
      to /= from.filename();
    }
    if (SetupFailure refused = RefuseOutside(to); refused.Failed()) {
      return refused;
    }
    // The holding folders are resolved before the protection and folder checks, so those checks
    // see where the file will really land.
    to = ResolveHoldingFolders(to);
    if (SetupFailure refused = WhyProtected(to, environment_.ApplicationFolder); refused.Failed()) {
      return refused;
    }
    if (!fs::is_directory(TargetStatus(to.parent_path()))) {
      return {SetupFailureKind::NoFolder, 0, to.parent_path().string()};
    }
    fs::path copied;
    // The temporary name is journaled before the file exists, so a kill during the copy leaves a
    // record that deletes it.
    SetupFailure failure = journal_.NewTemporary(to.parent_path(), kCopyPrefix, copied);
    if (!failure.Failed()) {
      failure = CopyIntoNewFile(from, copied);
    }
    if (!failure.Failed()) {
      // If to already exists, Place swaps the copy into it, and the old entry stays under the
      // temporary name as its backup.
      const UpdateJournal::Placement placement{copied, to};
      failure = journal_.Place({&placement, 1});
    }
    return failure;
  }

  SetupFailure Delete(const fs::path& path, std::string& detail) {
    if (SetupFailure refused = RefuseOutside(path); refused.Failed()) {
      return refused;
    }
    // Compared after resolving the folders that hold path: "/link/app" may be the
    // application folder under another name.
    const fs::path resolved = ResolveHoldingFolders(path);
    // Both the path as written and its resolved form are compared, so neither spelling of the
    // application folder can be deleted.
    if (path == environment_.ApplicationFolder || resolved == environment_.ApplicationFolder) {
      return SetupFailureKind::ApplicationFolder;
    }
    if (SetupFailure refused = WhyProtected(resolved, environment_.ApplicationFolder);
        refused.Failed()) {
      return refused;
    }
    // A missing entry counts as success with a note, so DELETE can be repeated.
    if (!fs::exists(EntryStatus(resolved))) {
      detail = " (there was nothing to delete)";
      return {};
    }
    // The journal moves the entry aside under a backup name instead of deleting it, so a rollback
    // can restore it.
    return journal_.Remove(resolved);
  }

  // Starts the program detached (a session of its own, no terminal, no arguments).
  static SetupFailure Start(const fs::path& program) {
    if (platform::StartDetachedProgram(program.string())) {
      return {};
    }
    // Existence is checked only after the start failed, to tell a missing program from one that
    // cannot run.
    return {fs::exists(TargetStatus(program)) ? SetupFailureKind::NotStartable
                                              : SetupFailureKind::ProgramMissing,
            0, program.string()};
  }

  // Deletes zsetup's own file and every temporary download folder ("STP" and hex digits)
  // directly inside the application folder; links of such names are left alone.
  std::vector<SetupFailure> RemoveSetup() {
    std::vector<SetupFailure> failures;
    // ENOENT is not a failure, so a setup file that is already gone is fine.
    if (::unlink(environment_.SetupPath.c_str()) != 0 && errno != ENOENT) {
      failures.push_back({SetupFailureKind::Delete, errno, environment_.SetupPath.string()});
    }
    std::error_code error;
    // An error opening or advancing the iterator ends the scan without adding a failure.
    for (fs::directory_iterator it(environment_.ApplicationFolder, error), end; !error && it != end;
         it.increment(error)) {
      if (!IsDownloadFolderName(it->path().filename().string()) ||
          !fs::is_directory(EntryStatus(it->path()))) {
        continue;
      }
      std::error_code removeError;
      // Each folder is removed on its own; one that fails does not stop the others.
      fs::remove_all(it->path(), removeError);
      if (removeError) {
        failures.push_back(
            {SetupFailureKind::DeleteFolder, removeError.value(), it->path().string()});
      }
    }
    return failures;
  }

  // A failed journal commit goes through Fail, which takes back the uncommitted steps. Leftovers
  // after a successful commit are only warnings.
  void Commit() {
    std::vector<SetupFailure> warnings;
    if (const SetupFailure failure = journal_.Commit(warnings); failure.Failed()) {
      Fail("the update could not be completed: " + SetupFailureText(failure));
      return;
    }
    for (const auto& warning : warnings) {
      log_.Write("warning: " + SetupFailureText(warning) + " (deleted at the next start)");
    }
  }

  // Records a failure and takes back every change since the last commit.
  void Fail(const std::string& what) {
    failed_ = true;
    // Read before RollBack empties the journal, so the log can still say whether anything was
    // taken back.
    const bool hadChanges = !journal_.Empty();
    // Taken back before the line is written: on a full disk that frees the space the log
    // needs to say so.
    const auto undoFailures = journal_.RollBack();
    log_.Write("FAILED: " + what);
    for (const auto& failure : undoFailures) {
      log_.Write("FAILED: undo: " + SetupFailureText(failure));
    }
    // When the undo failed, the journal file stays on disk, and a later Replay takes the update
    // back.
    if (!undoFailures.empty()) {
      log_.Write(
          "FAILED: undo: the update's record is kept; the next start of zsetup or Varnolt "
          "takes the update back");
    } else if (hadChanges) {
      log_.Write("undo: the changes made by the lines before were taken back");
    }
  }

  // Marks a failure for a line that changes nothing; there is nothing open to take back.
  void Report(const std::string& line, const std::string& error) {
    log_.Write(error.empty() ? "ok: " + line : "FAILED: " + line + ": " + error);
    if (!error.empty()) {
      failed_ = true;
    }
  }

  const SetupEnvironment& environment_;
  SetupLog& log_;
  UpdateJournal journal_;
  // Shared by every SLEEP line of the run, so the pauses together never exceed kMaxSleepSeconds.
  unsigned sleepLeft_ = kMaxSleepSeconds;
  // Once set, it is never cleared: the remaining changing lines are skipped and the run returns
  // kExitUpdateFailed.
  bool failed_ = false;
};

}  // namespace

// A new runner, with a new journal, is built for each script.
int RunSetupScript(const SetupScript& script, const SetupEnvironment& environment, SetupLog& log) {
  return ScriptRunner(environment, log).Run(script);
}

}  // namespace varnolt::setup
