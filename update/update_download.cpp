#include "update/update_download.h"

#include <algorithm>
#include <optional>

#include "platform/file.h"
#include "platform/file_attributes.h"
#include "platform/process_start.h"
#include "platform/profile_file.h"
#include "update/download_progress.h"
#include "update/texts.h"
#include "update/update_constants.h"
#include "update/update_descriptor.h"
#include "update/verification.h"
#include "update_script/update_script.h"
#include "varnolt/product.h"

namespace varnolt::update {
namespace {

constexpr char kLengthHeader[] = "Content-Length";

bool CancelRequested(const UpdateJob& job) {
  return job.Fetch.Cancel != nullptr && job.Fetch.Cancel->load();
}

// The remote file's announced length: the decimal number its answer begins with, rounded;
// 0 for no answer or no length line. The query is bounded in time like the check's.
std::uint32_t RemoteLength(const UpdateJob& job, const std::string& address) {
  net::FetchSettings settings = job.Fetch;
  settings.OverallLimit = settings.OverallLimit.count() == 0
                              ? kCheckRequestTimeLimit
                              : std::min(settings.OverallLimit, kCheckRequestTimeLimit);
  const std::string answer = net::QueryHeaderWith(settings, address, kLengthHeader).Result;
  const double length = LeadingDecimalNumber(answer) + 0.5;
  if (length < 1) {
    return 0;
  }
  return length >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
}

// The name a download is saved under: the address's file name, unless that names no
// file of its own ("", "." or "..").
std::optional<std::string> SavedName(const std::string& address) {
  const std::string name(DownloadFileName(address));
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  return name;
}

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

void TrimLineBreakPairs(std::string& script) {
  const std::string_view pair = update_script::kLineEnd;
  while (script.starts_with(pair)) {
    script.erase(0, pair.size());
  }
  while (script.ends_with(pair)) {
    script.erase(script.size() - pair.size());
  }
}

void DeleteIfCreated(const std::string& path, bool& created) {
  if (created) {
    (void)platform::DeleteFile(path);  // never a folder
    created = false;
  }
}

struct Transfer {
  const std::string& Address;
  const std::string& Path;  // inside the job's own folder
  std::uint32_t Expected;   // the announced length, for the progress bar
  std::uint64_t Cap;        // 0: no cap of its own
  const std::string& Digest;
  DownloadStep Step;  // SetupTransfer or ArchiveTransfer
};

// Downloads into the job's folder with the progress display and checks the signed
// digest there. Returns the failure, None on success; created tells whether the file
// exists (also when its check failed, so the caller removes it).
DownloadFailure DownloadVerified(UpdateJob& job, const Transfer& transfer, bool& created) {
  job.Events->DownloadBegins(transfer.Expected);
  net::FetchSettings settings = job.Fetch;
  settings.MaxBodyBytes = transfer.Cap;
  const net::Fetched<std::uint32_t> fetched = net::FetchToFileWith(
      settings, transfer.Address, transfer.Path, DownloadProgressHook(*job.Events));
  if (fetched.Result == 0) {
    return {transfer.Step, fetched.Failure.SystemError, fetched.Failure.Subject};
  }
  created = true;
  const std::optional<std::string> actual = FileSha256Hex(transfer.Path, job.Fetch.Cancel);
  if (CancelRequested(job)) {
    return {transfer.Step, 0, transfer.Path};
  }
  if (!actual || !SameSha256(*actual, transfer.Digest)) {
    return {DownloadStep::Verification, 0, transfer.Path};
  }
  platform::SetHiddenAttribute(transfer.Path);
  return {};
}

// Appends the trailer to the setup program without touching its own bytes. Returns the
// first step that failed.
platform::FileFailure AppendTrailer(const std::string& path, const std::string& trailer) {
  platform::File file;
  std::uint64_t end = 0;
  std::size_t written = 0;
  const auto bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(trailer.data()), trailer.size());
  platform::FileFailure failure = file.OpenForWriting(path);
  if (!failure.Failed()) {
    failure = file.Length(end);
  }
  if (!failure.Failed()) {
    failure = file.WriteAt(end, bytes, written);
  }
  if (!failure.Failed()) {
    failure = file.Sync();
  }
  platform::FileFailure closed = file.Close();
  return failure.Failed() ? failure : closed;
}

// Sizes, the job's folder, both downloads checked, the script appended and the setup
// program placed. Returns the failure, None on success (and for a Cancel).
DownloadFailure Download(UpdateJob& job) {
  const std::uint32_t archiveLength = RemoteLength(job, job.ArchiveAddress);
  if (archiveLength == 0) {
    return {DownloadStep::ArchiveLength, 0, job.ArchiveAddress};
  }
  const std::optional<std::string> setupName = SavedName(job.SetupAddress);
  const std::optional<std::string> archiveName = SavedName(job.ArchiveAddress);
  platform::FileFailure folderFailure;
  job.TemporaryFolder = platform::CreatePrivateFolder(
      job.ApplicationFolder, std::string(update_script::kDownloadFolderPrefix), folderFailure);
  if (job.TemporaryFolder.empty()) {
    return {DownloadStep::Folder, folderFailure.SystemError, job.ApplicationFolder};
  }
  if (!setupName) {
    return {DownloadStep::SetupName, 0, job.SetupAddress};
  }
  job.SetupPath = job.ApplicationFolder + "/" + *setupName;
  job.StagedSetupPath = job.TemporaryFolder + "/" + *setupName;
  const std::uint32_t setupLength = RemoteLength(job, job.SetupAddress);
  DownloadFailure failure =
      DownloadVerified(job,
                       {job.SetupAddress, job.StagedSetupPath, setupLength, kMaxSetupBytes,
                        job.SetupSha256, DownloadStep::SetupTransfer},
                       job.SetupStaged);
  if (failure.Failed()) {
    return failure;
  }
  // Both downloads share the folder until the setup program is placed.
  if (!archiveName || *archiveName == *setupName) {
    return {DownloadStep::ArchiveName, 0, job.ArchiveAddress};
  }
  job.ArchivePath = job.TemporaryFolder + "/" + *archiveName;
  const std::uint64_t archiveCap =
      job.ArchiveSize > 0 ? static_cast<std::uint64_t>(job.ArchiveSize) : 0;
  failure = DownloadVerified(job,
                             {job.ArchiveAddress, job.ArchivePath, archiveLength, archiveCap,
                              job.ArchiveSha256, DownloadStep::ArchiveTransfer},
                             job.ArchiveDownloaded);
  if (failure.Failed()) {
    return failure;
  }
  const platform::FileFailure appended =
      AppendTrailer(job.StagedSetupPath, update_script::EncodeTrailer(BuildUpdateScript(job)));
  if (appended.Failed()) {
    // A setup program without its script cannot apply the update; never hand it over.
    return {DownloadStep::Script, appended.SystemError, job.StagedSetupPath};
  }
  if (CancelRequested(job)) {
    return {};
  }
  const platform::FileFailure placed =
      platform::RenameWithoutReplacing(job.StagedSetupPath, job.SetupPath);
  if (placed.SystemError == EEXIST) {
    return {DownloadStep::SetupNameTaken, placed.SystemError, *setupName};
  }
  if (placed.Failed()) {
    return {DownloadStep::Placing, placed.SystemError, job.SetupPath};
  }
  job.SetupStaged = false;
  job.SetupPlaced = true;
  return {};
}

}  // namespace

std::string BuildUpdateScript(const UpdateJob& job) {
  using update_script::kLineEnd;
  std::string script = std::string(update_script::kSleepWord) + " " +
                       std::to_string(kSetupStartDelaySeconds) + std::string(kLineEnd);
  for (std::string line : ReadUpdateLines(job.Descriptor, job.ProductName)) {
    ReplaceAll(line, kTemporaryPlaceholder, job.TemporaryFolder);
    ReplaceAll(line, kApplicationPlaceholder, job.ApplicationFolder);
    script += platform::CutText(line, kLongestText);
    script += kLineEnd;
  }
  if (job.RestartAfterCompletion) {
    TrimLineBreakPairs(script);
    script += kLineEnd;
    script += update_script::kRunWord;
    script += " " + update_script::QuoteArgument(job.ExecutablePath);
  }
  TrimLineBreakPairs(script);
  script += kLineEnd;
  script += update_script::kRemoveSetupWord;
  return script;
}

bool IsTemporaryFolderOf(std::string_view folder, std::string_view applicationFolder) {
  if (applicationFolder.empty() || folder.size() <= applicationFolder.size() + 1 ||
      !folder.starts_with(applicationFolder) || folder[applicationFolder.size()] != '/') {
    return false;
  }
  const std::string_view name = folder.substr(applicationFolder.size() + 1);
  return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

void RemoveDownloads(UpdateJob& job) {
  DeleteIfCreated(job.SetupPath, job.SetupPlaced);
  DeleteIfCreated(job.StagedSetupPath, job.SetupStaged);
  DeleteIfCreated(job.ArchivePath, job.ArchiveDownloaded);
  if (IsTemporaryFolderOf(job.TemporaryFolder, job.ApplicationFolder)) {
    (void)platform::RemoveEmptyFolder(job.TemporaryFolder);  // only once it is empty
  }
}

UpdateStatus UpdateDownloadThread(UpdateJob* job) {
  job->Status = kNothingDownloaded;
  const DownloadFailure failure = Download(*job);
  if (!failure.Failed() && !CancelRequested(*job)) {
    job->Status = job->RestartAfterCompletion ? kDownloadedCloseNow : kDownloadedRestartLater;
  } else {
    RemoveDownloads(*job);
  }
  job->Events->Finished(job->Status, failure);
  return job->Status;
}

std::string DownloadFailureText(const DownloadFailure& failure) {
  switch (failure.Kind) {
    case DownloadStep::None:
      return {};
    case DownloadStep::ArchiveLength:
      return kArchiveNotLocatedText;
    case DownloadStep::SetupName:
    case DownloadStep::SetupTransfer:
    case DownloadStep::Placing:
      return kSetupNotDownloadedText;
    case DownloadStep::Folder:  // the archive has nowhere to go
    case DownloadStep::ArchiveName:
    case DownloadStep::ArchiveTransfer:
      return kArchiveNotDownloadedText;
    case DownloadStep::Verification:
      return kFailedVerificationText;
    case DownloadStep::Script:
      return kScriptNotWrittenText;
    case DownloadStep::SetupNameTaken:
      return kSetupNameTakenStart + failure.Subject + kSetupNameTakenEnd;
  }
  return {};
}

}  // namespace varnolt::update
