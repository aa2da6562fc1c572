#pragma once

// One update check and download: the record the wizard, its download thread and the
// progress display share, and the thread's view of the wizard's window.
//
// Ownership: the wizard (on the window thread) owns the job and keeps it, and the local
// copy of the update description, until the download thread has ended. The thread writes
// ArchivePath, SetupPath, TemporaryFolder, Status and the pending setup path; the wizard
// reads them only after it has joined the thread.

#include <cstdint>
#include <string>

#include "net/download_progress.h"
#include "net/fetch_settings.h"
#include "update/pending_setup.h"

namespace varnolt::update {

// 0: nothing was downloaded, or the download failed or was abandoned; 1: downloaded, the
// user restarts the program later; 2: downloaded, the program is to close now.
using UpdateStatus = std::int32_t;

// The wizard's window as the download thread sees it. The calls come from the thread and
// must not wait for the window's thread: an implementation hands each one over to that
// thread, in order, and returns at once; calls that arrive after the window has gone do
// nothing. The progress display's calls (DownloadProgressView) follow the same rule.
class UpdateWizardView : public net::DownloadProgressView {
 public:
  virtual void SetText(int id, const std::string& text) = 0;
  virtual void ShowControl(int id, bool shown) = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  // Sets the progress bar's position to 0 and its range to 0 up to maximum bytes.
  virtual void ResetProgress(std::uint32_t maximum) = 0;
  // Makes the button the default one and gives it the keyboard focus.
  virtual void MakeDefaultAndFocus(int id) = 0;
};

struct UpdateJob {
  UpdateWizardView* Dialog = nullptr;
  std::string ProductName;
  std::string ProgramVersion;
  std::string ExecutablePath;
  std::string ApplicationFolder;
  std::string DescriptorPath;
  std::string ArchiveAddress;
  std::string ArchivePath;
  std::int32_t ArchiveSize = 0;
  std::string SetupAddress;
  std::string SetupPath;
  std::string Version;
  std::string Modified;
  UpdateStatus Status = 0;
  bool DownloadStarted = false;

  // The signed digests of the two downloads, from the verified update description.
  std::string SetupSha256;
  std::string ArchiveSha256;
  // The restart check box as it stood when the download started; the thread cannot read
  // the window itself, and the box is disabled while the thread runs.
  bool RestartAfterCompletion = false;
  // Which of the two files this job has written; only these are ever deleted again.
  bool SetupDownloaded = false;
  bool ArchiveDownloaded = false;
  // The temporary download folder, once made.
  std::string TemporaryFolder;
  // Where a completed download is recorded for LaunchPendingSetup; owned by the program.
  PendingSetupPath* PendingSetup = nullptr;
  // The connection settings of every fetch (the defaults in the program).
  net::FetchSettings Fetch;
};

}  // namespace varnolt::update
