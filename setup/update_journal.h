#pragma once

// The record of one update's changes, kept on disk so that neither a failure nor a kill at
// any instant can leave the application half updated.
//
// Nothing an update replaces or deletes is removed while the update runs. A new entry is
// first made under a hidden temporary name (kept in the record as Temporary), then:
// - where nothing stood, it is renamed into place (Placed);
// - where something stood, the two are exchanged in one atomic rename
//   (renameat2 RENAME_EXCHANGE): the name never goes missing, and the old entry waits
//   under the temporary name (Replaced);
// - a deleted entry is renamed to a hidden backup name beside it (Removed).
// Each step is written to the journal file (.zsetup-journal in the application folder)
// and flushed to disk before it is taken. Only when every line of the update succeeded is
// the update committed: the file system is flushed, a commit record is written and
// flushed, and then the old entries and temporary names are deleted.
//
// Taking a step back depends only on what is on disk, so a step recorded but never taken,
// or taken back already, is harmless to take back again: a placed entry is removed only
// while the name still holds the very file (device and inode) the update put there; a
// replaced one is exchanged back only then; a removed one is renamed back only while its
// backup exists. At the next start (zsetup's, or Varnolt's), a journal without a commit
// record is taken back in full and one with it is finished; either way every working
// entry is deleted and the journal with it. A take-back that fails stops at that step and
// keeps the journal, so nothing older is touched and the next start tries again.
//
// Every path is kept relative to the application folder, so a folder moved or renamed
// after a kill is still recovered, and a record naming anything outside it is ignored.

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "setup/setup_failure.h"

namespace varnolt::setup {

class UpdateJournal {
 public:
  // applicationFolder must be canonical. Nothing is written before the first step.
  explicit UpdateJournal(std::filesystem::path applicationFolder);
  // Closes the journal file. An update neither committed nor taken back stays on disk for
  // the next start to take back.
  ~UpdateJournal();
  UpdateJournal(const UpdateJournal&) = delete;
  UpdateJournal& operator=(const UpdateJournal&) = delete;

  // Picks a free hidden name prefix+"<pid>-<n>" in folder for an entry the update is about
  // to create there, and records it, so that it is deleted whatever happens. Returns what
  // failed, if anything; path receives the name.
  SetupFailure NewTemporary(const std::filesystem::path& folder, std::string_view prefix,
                            std::filesystem::path& path);

  struct Placement {
    std::filesystem::path Source;  // a temporary entry of this update, on target's file system
    std::filesystem::path Target;
  };
  // Puts each source in its target's place, in order; what stood there is kept until the
  // commit. All the steps are recorded (one flush) before the first is taken. Returns what
  // failed, if anything; the caller then takes the update back.
  SetupFailure Place(std::span<const Placement> placements);

  // Moves target (a file, a link or a whole folder) aside to a hidden backup name beside it.
  SetupFailure Remove(const std::filesystem::path& target);

  // Flushes the file system, records the commit, then deletes what was kept aside and every
  // temporary entry, and the journal. Returns no failure when the update stands: on a
  // failed flush or commit record the update was not committed (take it back); a leftover
  // that cannot be deleted is a warning only (the journal stays, and the next start
  // deletes it).
  SetupFailure Commit(std::vector<SetupFailure>& warnings);

  // Takes every recorded step back, newest first, and deletes the journal. Returns the
  // problems met; on a problem the journal stays for the next start.
  std::vector<SetupFailure> RollBack();

  bool Empty() const { return records_.empty(); }
  const std::filesystem::path& ApplicationFolder() const { return applicationFolder_; }

  // What Replay found.
  enum class ReplayOutcome { NoJournal, TakenBack, Finished, Failed };
  // Finishes or takes back an update whose journal lies in applicationFolder (canonical)
  // from an earlier run that was killed. The caller holds the update lock.
  static ReplayOutcome Replay(const std::filesystem::path& applicationFolder,
                              std::vector<SetupFailure>& problems);

  // The journal's path in applicationFolder.
  static std::filesystem::path JournalPath(const std::filesystem::path& applicationFolder);

 private:
  enum class Kind : char {
    Temporary = 'T',
    Placed = 'N',
    Replaced = 'X',
    Removed = 'D',
  };
  struct Record {
    Kind What = Kind::Temporary;
    std::filesystem::path Target;  // relative to the application folder
    std::filesystem::path Backup;  // Replaced, Removed: where the old entry waits
    dev_t Device = 0;              // Placed, Replaced: the new entry's identity
    ino_t Inode = 0;
  };

  SetupFailure Append(const std::vector<Record>& records);
  SetupFailure Relative(const std::filesystem::path& path, std::filesystem::path& relative) const;
  std::filesystem::path Absolute(const std::filesystem::path& relative) const;
  SetupFailure FreeName(const std::filesystem::path& folder, std::string_view prefix,
                        std::filesystem::path& name);
  SetupFailure Undo(const Record& record) const;
  SetupFailure Finish(const Record& record) const;
  std::vector<SetupFailure> TakeBack();
  std::vector<SetupFailure> FinishAll();
  void DeleteJournal();

  std::filesystem::path applicationFolder_;
  std::vector<Record> records_;
  int descriptor_ = -1;
  unsigned nextNumber_ = 0;
};

}  // namespace varnolt::setup
