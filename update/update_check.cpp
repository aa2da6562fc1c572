#include "update/update_check.h"

#include <optional>
#include <span>

#include "platform/file.h"
#include "platform/file_attributes.h"
#include "platform/profile_file.h"
#include "update/texts.h"
#include "update/update_constants.h"
#include "update/verification.h"
#include "varnolt/product.h"

namespace varnolt::update {
namespace {

// The settings file's values pass through buffers of this size.
constexpr std::size_t kSettingsValueBuffer = 1024;

std::optional<std::string> ReadSmallFile(const std::string& path) {
  if (platform::KindOfEntry(path) != platform::EntryKind::OrdinaryFile) {
    return std::nullopt;
  }
  platform::File file;
  std::uint64_t length = 0;
  if (file.OpenForReading(path) != 0 || file.Length(length) != 0 || length > kMaxDescriptorBytes) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  const auto into = std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  if (file.ReadAt(0, into, got) != 0) {
    return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

bool SignatureMatches(const UpdateJob& job, const UpdateServer& server) {
  const std::optional<std::string> bytes = ReadSmallFile(job.DescriptorPath);
  if (!bytes) {
    return false;
  }
  const std::string signature =
      net::FetchBodyWith(job.Fetch, "http://" + server.Host + kSignaturePath, nullptr, nullptr)
          .Result;
  return signature.size() <= kMaxDescriptorBytes &&
         VerifyDetachedSignature(*bytes, signature, server.PublicKey);
}

CheckOutcome Refuse(const UpdateJob& job, CheckOutcome outcome) {
  (void)platform::DeleteFile(job.DescriptorPath);
  return outcome;
}

}  // namespace

UpdateServer ReadUpdateServer(const std::string& settingsFile) {
  using platform::ProfileValueForm;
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
      return "";
    case CheckOutcome::DescriptorNotFound:
      return kDescriptorNotFoundText;
    case CheckOutcome::NotVerified:
      return kNotVerifiedText;
    case CheckOutcome::SetupProgramNotListed:
      return kSetupProgramNotListedText;
    case CheckOutcome::ProductNotListed:
      return kProductNotListedText;
  }
  return "";
}

void FillJobPaths(UpdateJob& job, const std::string& executablePath) {
  job.ExecutablePath = platform::CutText(executablePath, kLongestText);
  const std::size_t separator = job.ExecutablePath.find_last_of("/\\");
  job.ApplicationFolder =
      separator == std::string::npos ? std::string() : job.ExecutablePath.substr(0, separator);
  job.DescriptorPath =
      platform::CutText(job.ApplicationFolder + "/" + kDescriptorCopyName, kLongestText);
}

CheckOutcome CheckForUpdate(UpdateJob& job, const UpdateServer& server, bool& critical) {
  const std::string address = "http://" + server.Host + kDescriptorPath;
  if (net::FetchToFileWith(job.Fetch, address, job.DescriptorPath, nullptr, nullptr).Result == 0) {
    return CheckOutcome::DescriptorNotFound;
  }
  platform::SetHiddenAttribute(job.DescriptorPath);
  if (!SignatureMatches(job, server)) {
    return Refuse(job, CheckOutcome::NotVerified);
  }
  const LoadedDescriptor loaded = LoadUpdateDescriptor(job.DescriptorPath, job.ProductName);
  switch (loaded.Outcome) {
    case DescriptorOutcome::SetupProgramNotListed:
      return Refuse(job, CheckOutcome::SetupProgramNotListed);
    case DescriptorOutcome::ProductNotListed:
      return Refuse(job, CheckOutcome::ProductNotListed);
    case DescriptorOutcome::Loaded:
      break;
  }
  const UpdateDescriptor& descriptor = loaded.Descriptor;
  if (!IsSha256Hex(descriptor.StubSha256) || !IsSha256Hex(descriptor.ArchiveSha256)) {
    return Refuse(job, CheckOutcome::NotVerified);
  }
  job.SetupAddress = descriptor.Stub;
  job.Version = descriptor.Version;
  job.Modified = descriptor.Modified;
  job.ArchiveAddress = descriptor.Location;
  job.ArchiveSize = descriptor.Size;
  job.SetupSha256 = descriptor.StubSha256;
  job.ArchiveSha256 = descriptor.ArchiveSha256;
  critical = descriptor.Critical != 0;
  return CheckOutcome::Loaded;
}

}  // namespace varnolt::update
