#include "update/update_download.h"

#include <optional>

#include "net/download_progress.h"
#include "platform/file.h"
#include "platform/file_attributes.h"
#include "platform/process_start.h"
#include "platform/profile_file.h"
#include "setup/setup_script.h"
#include "update/texts.h"
#include "update/update_constants.h"
#include "update/update_descriptor.h"
#include "update/verification.h"
#include "varnolt/product.h"

namespace varnolt::update {
namespace {

constexpr char kLengthHeader[] = "Content-Length";

// The remote file's announced length: the decimal number its answer begins with, rounded;
// 0 for no answer or no length line.
std::uint32_t RemoteLength(const UpdateJob& job, const std::string& address) {
  const std::string answer = net::QueryHeaderWith(job.Fetch, address, kLengthHeader).Result;
  const double length = LeadingDecimalNumber(answer) + 0.5;
  if (length < 1) {
    return 0;
  }
  return length >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
}

void ReplaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

void TrimLineBreakPairs(std::string& script) {
  const std::string_view pair = kScriptLineEnd;
  while (script.starts_with(pair)) {
    script.erase(0, pair.size());
  }
  while (script.ends_with(pair)) {
    script.erase(script.size() - pair.size());
  }
}

// Deletes the files in folder that are neither hidden nor system files; folders stay.
void ClearTemporaryFolder(const UpdateJob& job) {
  if (!IsTemporaryFolderOf(job.TemporaryFolder, job.ApplicationFolder)) {
    return;
  }
  for (const std::string& name : platform::FolderEntryNames(job.TemporaryFolder)) {
    const std::string path = job.TemporaryFolder + "/" + name;
    if (platform::KindOfEntry(path) != platform::EntryKind::Folder &&
        !platform::IsHiddenEntry(path) && !platform::IsSystemEntry(path)) {
      (void)platform::DeleteFile(path);
    }
  }
}

void RemoveTemporaryFolder(const UpdateJob& job) {
  if (IsTemporaryFolderOf(job.TemporaryFolder, job.ApplicationFolder)) {
    (void)platform::RemoveEmptyFolder(job.TemporaryFolder);
  }
}

void DeleteIfDownloaded(const std::string& path, bool& downloaded) {
  if (downloaded) {
    (void)platform::DeleteFile(path);  // never a folder
    downloaded = false;
  }
}

// Downloads address to path with the progress display and checks its signed digest.
// Returns the error text, empty on success.
std::string DownloadVerified(UpdateJob& job, const std::string& address, const std::string& path,
                             std::uint32_t length, const std::string& digest,
                             const char* failureText, bool& downloaded) {
  job.Dialog->ResetProgress(length);
  if (net::FetchToFileWith(job.Fetch, address, path, net::ShowDownloadProgress,
                           static_cast<net::DownloadProgressView*>(job.Dialog))
          .Result == 0) {
    return failureText;  // a file that stood at path is left as it was
  }
  downloaded = true;
  const std::optional<std::string> actual = FileSha256Hex(path);
  if (!actual || !SameSha256(*actual, digest)) {
    return kFailedVerificationText;
  }
  platform::SetHiddenAttribute(path);
  return {};
}

// Steps 3 to 9: sizes, folder, both downloads. Returns the error text, empty on success.
std::string Download(UpdateJob& job) {
  const std::uint32_t archiveLength = RemoteLength(job, job.ArchiveAddress);
  if (archiveLength == 0) {
    return kArchiveNotLocatedText;
  }
  job.TemporaryFolder = platform::CreateUniqueFolder(job.ApplicationFolder, kTemporaryFolderPrefix);
  if (job.TemporaryFolder.empty()) {
    return kArchiveNotDownloadedText;  // the archive has nowhere to go
  }
  ClearTemporaryFolder(job);
  job.ArchivePath =
      job.TemporaryFolder + "/" + std::string(net::DownloadFileName(job.ArchiveAddress));
  job.SetupPath =
      job.ApplicationFolder + "/" + std::string(net::DownloadFileName(job.SetupAddress));
  const std::uint32_t setupLength = RemoteLength(job, job.SetupAddress);
  std::string error =
      DownloadVerified(job, job.SetupAddress, job.SetupPath, setupLength, job.SetupSha256,
                       kSetupNotDownloadedText, job.SetupDownloaded);
  if (error.empty()) {
    error = DownloadVerified(job, job.ArchiveAddress, job.ArchivePath, archiveLength,
                             job.ArchiveSha256, kArchiveNotDownloadedText, job.ArchiveDownloaded);
  }
  return error;
}

// Appends the trailer to the setup program without touching its own bytes.
bool AppendTrailer(const std::string& path, const std::string& trailer) {
  platform::File file;
  std::uint64_t end = 0;
  std::size_t written = 0;
  const auto bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(trailer.data()), trailer.size());
  const bool appended = file.OpenForWriting(path) == 0 && file.Length(end) == 0 &&
                        file.WriteAt(end, bytes, written) == 0 && file.Sync() == 0;
  return file.Close() == 0 && appended;
}

std::string FailureMessage() {
  return std::string(kFailedStart) + "http://" + kMakerWebHost + kFailedEnd;
}

}  // namespace

std::string BuildUpdateScript(const UpdateJob& job) {
  std::string script = std::string(kScriptFirstLine) + kScriptLineEnd;
  for (int number = 1;; ++number) {
    std::string line = ReadUpdateLine(job.DescriptorPath, job.ProductName, number);
    if (line.empty()) {
      break;
    }
    ReplaceAll(line, kTemporaryPlaceholder, job.TemporaryFolder);
    ReplaceAll(line, kApplicationPlaceholder, job.ApplicationFolder);
    script += platform::CutText(line, kLongestText) + kScriptLineEnd;
  }
  if (job.RestartAfterCompletion) {
    TrimLineBreakPairs(script);
    script += std::string(kScriptLineEnd) + kScriptRunCommand + "\"" + job.ExecutablePath + "\"";
  }
  TrimLineBreakPairs(script);
  script += std::string(kScriptLineEnd) + kScriptLastLine;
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

UpdateStatus UpdateDownloadThread(UpdateJob* job) {
  UpdateWizardView& view = *job->Dialog;
  view.EnableControl(Id(WizardControl::Restart), false);
  view.ShowControl(Id(WizardControl::Next), false);
  view.ShowControl(Id(WizardControl::Progress), true);
  view.SetText(Id(WizardControl::Message), kConnectingText);
  view.SetText(Id(WizardControl::Details), kInitializingText);
  job->Status = kNothingDownloaded;

  std::string error = Download(*job);
  if (error.empty()) {
    job->Status = job->RestartAfterCompletion ? kDownloadedCloseNow : kDownloadedRestartLater;
  }
  view.ShowControl(Id(WizardControl::Progress), false);

  if (job->Status != kNothingDownloaded &&
      !AppendTrailer(job->SetupPath, setup::EncodeTrailer(BuildUpdateScript(*job)))) {
    // A setup program without its script cannot apply the update; never hand it over.
    job->Status = kNothingDownloaded;
    error = kScriptNotWrittenText;
  }
  std::string message;
  if (job->Status != kNothingDownloaded) {
    if (job->PendingSetup != nullptr) {
      job->PendingSetup->Path = job->SetupPath;
    }
    message = std::string(kCompletedText) + kScriptLineEnd + kScriptLineEnd +
              (job->RestartAfterCompletion ? kRestartingText : kRestartLaterText);
  } else {
    message = FailureMessage();
    DeleteIfDownloaded(job->ArchivePath, job->ArchiveDownloaded);
    DeleteIfDownloaded(job->SetupPath, job->SetupDownloaded);
    RemoveTemporaryFolder(*job);
  }
  view.SetText(Id(WizardControl::Message), message);
  view.SetText(Id(WizardControl::Details), error);
  view.SetText(Id(WizardControl::Cancel), kFinishedCloseText);
  view.MakeDefaultAndFocus(Id(WizardControl::Cancel));
  return job->Status;
}

}  // namespace varnolt::update
