/*
 * Runs the update check against one server: the descriptor and its detached signature are fetched,
 * verified with the server's public key, parsed for the product, and their two digests checked as
 * hex, before any of it is copied into the job and written beside the program. RunUpdateCheck
 * reports the result once through job.Events, as Checked with an outcome or Offered with a
 * release. FillJobPaths must run first, since the copy is written to job.DescriptorPath.
 * WhyNotUpdatable, RefusalText and the text functions decide and word what is shown before or
 * after a check.
 */
#include "update/update_check.h"

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/file_attributes.h"
#include "platform/process_info.h"
#include "platform/profile_file.h"
#include "update/texts.h"
#include "update/update_constants.h"
#include "update/verification.h"
#include "varnolt/product.h"

namespace varnolt::update {
namespace {

// The settings file's values pass through buffers of this size.
constexpr std::size_t kSettingsValueBuffer = 1024;

// A null Cancel means the job cannot be cancelled.
bool CancelRequested(const UpdateJob& job) {
  return job.Fetch.Cancel != nullptr && job.Fetch.Cancel->load();
}

// The job's fetch settings for one request of the check: its body capped at maxBytes
// while it arrives, and the whole request bounded in time.
net::FetchSettings CheckRequest(const UpdateJob& job, std::uint64_t maxBytes) {
  net::FetchSettings settings = job.Fetch;
  settings.MaxBodyBytes = maxBytes;
  // A limit of zero counts as none, so the check's cap applies; otherwise the smaller of the two
  // wins.
  settings.OverallLimit = settings.OverallLimit.count() == 0
                              ? kCheckRequestTimeLimit
                              : std::min(settings.OverallLimit, kCheckRequestTimeLimit);
  return settings;
}

// A small file fetched to memory: its bytes, none for a failed, empty or oversized fetch,
// and whether the failure lay with this computer rather than the server.
struct SmallFetch {
  std::optional<std::string> Bytes;
  bool LocalFailure = false;
};

SmallFetch FetchSmall(const UpdateJob& job, const std::string& address, std::uint64_t maxBytes) {
  net::Fetched<std::string> fetched = net::FetchBodyWith(CheckRequest(job, maxBytes), address);
  // An empty body is treated like a failed fetch, and the size is checked again here on top of the
  // cap given to the client.
  if (fetched.Failure.Failed() || fetched.Result.empty() || fetched.Result.size() > maxBytes) {
    return {std::nullopt, net::IsLocalFailure(fetched.Failure)};
  }
  return {std::move(fetched.Result), false};
}

// The local copy, written whole from the verified bytes: a new hidden file beside it,
// renamed over whatever stood there (the folder's update lock is held, so no other
// updater writes it meanwhile).
bool WriteDescriptorCopy(UpdateJob& job) {
  platform::AtomicFile copy;
  // Either step failing ends the write with no commit, so nothing is renamed into place.
  if (copy.Create(job.DescriptorPath).Failed() || copy.Append(job.Descriptor).Failed()) {
    return false;
  }
  // Marked hidden before the commit, so the file appears under its name already hidden.
  platform::SetHiddenAttribute(copy.Path());
  if (copy.Commit().Failed()) {
    return false;
  }
  // Lets RemoveDescriptorCopy delete only a copy this job wrote.
  job.DescriptorWritten = true;
  return true;
}

}  // namespace

UpdateServer ReadUpdateServer(const std::string& settingsFile) {
  using platform::ProfileValueForm;
  // The built-in host and key are used when the settings file lacks them.
  return {
      platform::ReadProfileValue(settingsFile, kUpdateSettingsSection, kServerKey,
                                 kUpdateServerHost, kSettingsValueBuffer,
                                 ProfileValueForm::Classic),
      platform::ReadProfileValue(settingsFile, kUpdateSettingsSection, kPublicKeyKey,
                                 kUpdatePublicKey, kSettingsValueBuffer, ProfileValueForm::Classic),
  };
}

const char* CheckOutcomeText(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::Loaded:
    // Neither shows a message: a loaded check leads to an offer, a cancelled one to nothing.
    case CheckOutcome::Cancelled:
      return "";
    case CheckOutcome::DescriptorNotFound:
      return kDescriptorNotFoundText;
    case CheckOutcome::NotVerified:
      return kNotVerifiedText;
    case CheckOutcome::SetupProgramNotListed:
      return kSetupProgramNotListedText;
    case CheckOutcome::ProductNotListed:
      return kProductNotListedText;
    case CheckOutcome::FolderNotWritable:
      return kCopyNotWrittenText;
    case CheckOutcome::NoConnection: {
      // Built once and kept static, so the returned pointer stays valid after the call.
      static const std::string kText = UpdateFailedText();
      return kText.c_str();
    }
  }
  // Reached only for a value outside the enumeration.
  return "";
}

std::string UpdateFailedText() {
  return std::string(kFailedStart) + "http://" + kMakerWebHost + kFailedEnd;
}

void FillJobPaths(UpdateJob& job, const std::string& executablePath) {
  job.ExecutablePath = platform::CutText(executablePath, kLongestText);
  // The folder is everything before the last separator, or empty when there is none; the
  // descriptor copy goes in that folder.
  const std::size_t separator = job.ExecutablePath.find_last_of("/\\");
  job.ApplicationFolder =
      separator == std::string::npos ? std::string() : job.ExecutablePath.substr(0, separator);
  job.DescriptorPath =
      platform::CutText(job.ApplicationFolder + "/" + kDescriptorCopyName, kLongestText);
}

CheckOutcome CheckForUpdate(UpdateJob& job, const UpdateServer& server, bool& critical) {
  const std::string origin = "http://" + server.Host;
  SmallFetch descriptorFetch = FetchSmall(job, origin + kDescriptorPath, kMaxDescriptorBytes);
  // A failure on this computer's side is reported as no connection, before any verdict on the
  // server.
  if (descriptorFetch.LocalFailure) {
    return CheckOutcome::NoConnection;
  }
  std::optional<std::string>& descriptor = descriptorFetch.Bytes;
  if (!descriptor) {
    return CheckOutcome::DescriptorNotFound;
  }
  // Fetched only once the descriptor has arrived.
  const SmallFetch signature = FetchSmall(job, origin + kSignaturePath, kMaxSignatureBytes);
  if (signature.LocalFailure) {
    return CheckOutcome::NoConnection;
  }
  // A missing signature counts as unverified, just like a wrong one.
  if (!signature.Bytes ||
      !VerifyDetachedSignature(*descriptor, *signature.Bytes, server.PublicKey)) {
    return CheckOutcome::NotVerified;
  }
  // From here on, only the verified bytes count.
  const LoadedDescriptor loaded = ParseUpdateDescriptor(*descriptor, job.ProductName);
  switch (loaded.Outcome) {
    case DescriptorOutcome::SetupProgramNotListed:
      return CheckOutcome::SetupProgramNotListed;
    case DescriptorOutcome::ProductNotListed:
      return CheckOutcome::ProductNotListed;
    case DescriptorOutcome::Loaded:
      break;
  }
  const UpdateDescriptor& release = loaded.Descriptor;
  // Every check ends before the job is touched, so a failed check leaves the job's fields as they
  // were.
  if (!IsSha256Hex(release.StubSha256) || !IsSha256Hex(release.ArchiveSha256)) {
    return CheckOutcome::NotVerified;
  }
  // The bytes written to the copy are exactly the ones the signature verified.
  job.Descriptor = std::move(*descriptor);
  job.SetupAddress = release.Stub;
  job.Version = release.Version;
  job.Modified = release.Modified;
  job.ArchiveAddress = release.Location;
  job.ArchiveSize = release.Size;
  job.SetupSha256 = release.StubSha256;
  job.ArchiveSha256 = release.ArchiveSha256;
  critical = release.Critical != 0;
  // A verified descriptor whose copy cannot be written fails the check, even though the job's
  // fields are already filled.
  if (!WriteDescriptorCopy(job)) {
    return CheckOutcome::FolderNotWritable;
  }
  return CheckOutcome::Loaded;
}

void RunUpdateCheck(UpdateJob& job, const UpdateServer& server) {
  bool critical = false;
  CheckOutcome outcome = CheckForUpdate(job, server, critical);
  // Checked after the outcome is known, whatever it is: a copy written just before is removed and
  // a loaded check is reported as cancelled.
  if (CancelRequested(job)) {
    RemoveDescriptorCopy(job);
    outcome = CheckOutcome::Cancelled;
  }
  if (outcome != CheckOutcome::Loaded) {
    job.Events->Checked(outcome);
    return;
  }
  // The offer also says whether the server's version is newer than the running program's.
  job.Events->Offered(ReleaseOffer{job.Version, job.Modified, job.ArchiveSize, critical,
                                   IsNewerRelease(job.Version, job.ProgramVersion)});
}

void RemoveDescriptorCopy(UpdateJob& job) {
  if (job.DescriptorWritten) {
    (void)platform::DeleteFile(job.DescriptorPath);
    job.DescriptorWritten = false;
  }
}

UpdateRefusal WhyNotUpdatable(const std::string& executablePath,
                              const std::string& installedBinFolder) {
  // An installed copy is refused first, whatever its path.
  if (platform::IsInstalledCopy(executablePath, installedBinFolder)) {
    return UpdateRefusal::InstalledCopy;
  }
  // Every path the updater builds must fit whole: a cut path would name another folder.
  const std::size_t separator = executablePath.find_last_of('/');
  const std::string folder =
      separator == std::string::npos ? std::string() : executablePath.substr(0, separator);
  // An executable at the root gives an empty folder and is refused; sizeof counts the name's
  // terminator, so the sum is the folder, one separator and the name plus one.
  if (executablePath.empty() || folder.empty() || executablePath.size() > kLongestText ||
      folder.size() + 1 + sizeof kDescriptorCopyName > kLongestText) {
    return UpdateRefusal::PathTooLong;
  }
  // Writability is tested only once the paths are known to fit.
  if (!platform::IsWritableFolder(folder)) {
    return UpdateRefusal::FolderNotWritable;
  }
  return UpdateRefusal::None;
}

std::string RefusalText(UpdateRefusal refusal, const std::string& product) {
  switch (refusal) {
    case UpdateRefusal::None:
      return {};
    case UpdateRefusal::InstalledCopy:
      // The product name goes between the two halves of the sentence.
      return kInstalledCopyStart + product + kInstalledCopyEnd;
    case UpdateRefusal::PathTooLong:
      return kPathTooLongStart + product + kPathTooLongEnd;
    case UpdateRefusal::FolderNotWritable:
      return kFolderNotWritableStart + product + kFolderNotWritableEnd;
  }
  // Reached only for a value outside the enumeration.
  return {};
}

std::string UpdateUnderWayText(const std::string& product) {
  return kUpdateUnderWayStart + product + kUpdateUnderWayEnd;
}

}  // namespace varnolt::update
