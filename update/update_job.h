#pragma once

// One update check and download: the record the wizard and its worker share, and the
// events by which the job reports to whoever shows it.
//
// Ownership: the wizard (on the window thread) owns the job, and the flag that cancels
// it, until the worker has ended. The worker fills the job's release fields during the
// check and its paths and Status during the download; the wizard reads them only after
// the worker's last event has arrived.

#include <cstdint>
#include <string>

#include "net/fetch_settings.h"
#include "platform/failure.h"
#include "update/download_progress.h"

namespace varnolt::update {

// 0: nothing was downloaded, or the download failed or was abandoned; 1: downloaded, the
// user restarts the program later; 2: downloaded, the program is to close now.
using UpdateStatus = std::int32_t;

// How an update check ended.
enum class CheckOutcome {
  Loaded,  // a verified description names a release for this product
  DescriptorNotFound,
  NotVerified,
  SetupProgramNotListed,
  ProductNotListed,
  FolderNotWritable,  // the local copy of the description could not be written
  NoConnection,       // this computer could not open a connection at all (no network)
  Cancelled,
};

// The release a verified description offers, as the wizard shows it.
struct ReleaseOffer {
  std::string Version;
  std::string Modified;
  std::int32_t Size = 0;
  bool Critical = false;
  bool Newer = false;  // newer than the running program: only then is it offered
};

// The step at which a download stopped; the record adds the system's error where there is
// one and the path (or, for SetupNameTaken, the setup program's name).
enum class DownloadStep {
  None,
  ArchiveLength,    // the server announced no length for the archive
  Folder,           // the job's own folder could not be made
  SetupName,        // the setup program's address names no file
  SetupTransfer,    // the setup program's transfer failed
  ArchiveName,      // the archive's address names no file, or the setup program's
  ArchiveTransfer,  // the archive's transfer failed
  Verification,     // a download does not match its signed digest
  Script,           // the script could not be appended to the setup program
  SetupNameTaken,   // an entry of the setup program's name stands in the application folder
  Placing,          // the setup program could not be moved to its name
};
using DownloadFailure = platform::Failure<DownloadStep>;

// What an update job tells its view. The calls come from the job's worker thread; an
// implementation hands each one to its window's thread, in order, and returns at once,
// so the worker never waits for the window. The progress of a transfer arrives through
// the DownloadProgressView calls (the download progress display), whose WindowExists
// answers whether the job may go on.
class UpdateEvents : public DownloadProgressView {
 public:
  // The check ended without a release to offer (any outcome but Loaded).
  virtual void Checked(CheckOutcome outcome) = 0;
  // The check ended with a verified release.
  virtual void Offered(const ReleaseOffer& offer) = 0;
  // A download starts; its progress counts up to expectedBytes (0 when unknown).
  virtual void DownloadBegins(std::uint32_t expectedBytes) = 0;
  // The download ended with status; failure says why it failed (None on success and for a
  // Cancel).
  virtual void Finished(UpdateStatus status, const DownloadFailure& failure) = 0;
};

struct UpdateJob {
  UpdateEvents* Events = nullptr;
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

  // The update description exactly as received and verified. Every decision after the
  // check reads these bytes, never the local copy on disk.
  std::string Descriptor;
  // Whether this job wrote the local copy (only then does it delete it again).
  bool DescriptorWritten = false;
  // The signed digests of the two downloads, from the verified description.
  std::string SetupSha256;
  std::string ArchiveSha256;
  // The restart check box as it stood when the download started.
  bool RestartAfterCompletion = false;
  // What this job has created; only these are ever deleted again. The temporary folder is
  // the job's own (mode 0700, a new random name); the setup program is placed at SetupPath
  // only after every check, and never over an existing entry.
  std::string TemporaryFolder;
  std::string StagedSetupPath;  // the setup program in that folder, until it is placed
  bool SetupStaged = false;
  bool ArchiveDownloaded = false;
  bool SetupPlaced = false;
  // The connection settings of every fetch (the defaults in the program); their Cancel
  // flag, owned by the view's side, ends the job's transfers.
  net::FetchSettings Fetch;
};

}  // namespace varnolt::update
