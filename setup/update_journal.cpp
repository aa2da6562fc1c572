#include "setup/update_journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "setup/setup_constants.h"
#include "setup/setup_paths.h"

namespace varnolt::setup {

namespace fs = std::filesystem;

namespace {

// Renames without ever replacing an existing entry: a backup name that happens to be
// taken is never overwritten. Returns 0 or the errno value.
int RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  return errno;
}

}  // namespace

std::string UpdateJournal::MoveAside(const fs::path& target) {
  const std::string stem = std::string(kBackupPrefix) + std::to_string(::getpid()) + "-";
  while (true) {
    const fs::path backup = target.parent_path() / (stem + std::to_string(nextBackupNumber_++));
    const int error = RenameWithoutReplacing(target, backup);
    if (error == 0) {
      steps_.push_back({StepKind::MovedAside, target, backup});
      return {};
    }
    if (error != EEXIST) {
      return FailureText("move aside", target, error);
    }
  }
}

std::string UpdateJournal::MoveInto(const fs::path& source, const fs::path& target) {
  const int error = RenameWithoutReplacing(source, target);
  if (error != 0) {
    return FailureText("put in place", target, error);
  }
  RecordCreated(target);
  return {};
}

void UpdateJournal::RecordCreated(const fs::path& target) {
  steps_.push_back({StepKind::Created, target, {}});
}

std::vector<std::string> UpdateJournal::RollBack() {
  std::vector<std::string> failures;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    std::error_code error;
    if (step->Kind == StepKind::Created) {
      fs::remove_all(step->Target, error);
      if (error) {
        failures.push_back(FailureText("remove the new", step->Target, error.value()));
      }
    } else if (const int renameError = RenameWithoutReplacing(step->Backup, step->Target)) {
      failures.push_back(FailureText("put back", step->Target, renameError) + " (it is kept as \"" +
                         step->Backup.string() + "\")");
    }
  }
  steps_.clear();
  return failures;
}

std::vector<std::string> UpdateJournal::Commit() {
  std::vector<std::string> failures;
  for (const auto& step : steps_) {
    if (step.Kind != StepKind::MovedAside) {
      continue;
    }
    std::error_code error;
    fs::remove_all(step.Backup, error);
    if (error) {
      failures.push_back(FailureText("delete the old", step.Backup, error.value()));
    }
  }
  steps_.clear();
  return failures;
}

}  // namespace varnolt::setup
