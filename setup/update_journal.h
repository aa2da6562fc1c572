#pragma once

// The record of one update's changes, so that a failure can take all of them back.
//
// Nothing an update replaces or deletes is removed while the update runs: it is renamed
// to a hidden backup name in its own folder (a rename within one folder cannot fail for
// lack of space), and the new entry is renamed into its place. Only when every command
// of the update succeeded are the backups deleted (Commit). After a failure, RollBack
// undoes the steps in reverse order: it removes what the update created and renames each
// backup back to its name, so the application is as it was before the update began.

#include <filesystem>
#include <string>
#include <vector>

namespace varnolt::setup {

class UpdateJournal {
 public:
  // Renames whatever stands at target (a file, a link or a whole folder) to a new hidden
  // name beside it and records that. Returns "" or what failed.
  std::string MoveAside(const std::filesystem::path& target);

  // Renames source (which must lie on the same file system) to target, which must be
  // free, and records that target was created. Returns "" or what failed.
  std::string MoveInto(const std::filesystem::path& source, const std::filesystem::path& target);

  // Records that target was created by the update (a folder it made), so that a
  // rollback removes it again.
  void RecordCreated(const std::filesystem::path& target);

  // Takes every recorded step back, newest first. Returns one text for each step that
  // could not be undone (the backup then keeps its hidden name, and the text says where).
  std::vector<std::string> RollBack();

  // Deletes the backups and forgets the steps. Returns one text for each backup that could
  // not be deleted; the update itself stands.
  std::vector<std::string> Commit();

  bool Empty() const { return steps_.empty(); }

 private:
  enum class StepKind { Created, MovedAside };
  struct Step {
    StepKind Kind;
    std::filesystem::path Target;
    std::filesystem::path Backup;  // MovedAside only
  };
  std::vector<Step> steps_;
  unsigned nextBackupNumber_ = 0;
};

}  // namespace varnolt::setup
