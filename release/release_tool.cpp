#include "release/release_tool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/profile_file.h"
#include "release/signing_key.h"
#include "update/update_constants.h"
#include "update/update_descriptor.h"
#include "update/verification.h"

namespace varnolt::release {
namespace {

namespace fs = std::filesystem;

constexpr char kDefaultProduct[] = "Varnolt";
constexpr char kSignatureSuffix[] = ".sig";
constexpr char kNewFileSuffix[] = ".new-";

constexpr char kUsage[] =
    "usage: varnolt-release keygen SECRET_KEY_FILE\n"
    "       varnolt-release sign SECRET_KEY SETUP_PROGRAM ARCHIVE UPDATER_TXT [--product NAME]\n"
    "\n"
    "keygen  writes a new Ed25519 secret key (readable by its owner only) and prints the\n"
    "        public key in base64, the value Varnolt is built with.\n"
    "sign    fills in StubSha256 ([Settings]) and Sha256 (the product's section, default\n"
    "        Varnolt) in UPDATER_TXT and writes UPDATER_TXT.sig, its detached signature.\n";

struct SignRequest {
  std::string SecretKeyPath;
  std::string SetupPath;
  std::string ArchivePath;
  std::string DescriptorPath;
  std::string Product = kDefaultProduct;
};

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::string bytes{std::istreambuf_iterator<char>(file), {}};
  if (file.bad()) {
    return std::nullopt;
  }
  return bytes;
}

// The name a download is saved under: the part of the address after its last "/" or "\".
std::string AddressFileName(const std::string& address) {
  const auto slash = address.find_last_of("/\\");
  return slash == std::string::npos ? address : address.substr(slash + 1);
}

// Writes bytes to a new file beside path and renames it over path.
std::string ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string newPath = path + kNewFileSuffix + std::to_string(::getpid());
  {
    std::ofstream file(newPath, std::ios::binary | std::ios::trunc);
    file << bytes;
    file.close();
    if (!file) {
      std::remove(newPath.c_str());
      return "cannot write \"" + newPath + "\"";
    }
  }
  if (std::rename(newPath.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(newPath.c_str());
    return "cannot replace \"" + path + "\": " + std::strerror(error);
  }
  return {};
}

// Refuses a description the updater would refuse before it looks at any digest, and warns
// about names that do not match the files being signed.
std::string CheckDescriptor(const SignRequest& request, std::ostream& err) {
  const auto loaded = update::LoadUpdateDescriptor(request.DescriptorPath, request.Product);
  switch (loaded.Outcome) {
    case update::DescriptorOutcome::SetupProgramNotListed:
      return "\"" + request.DescriptorPath + "\" names no setup program (Stub= in [Settings])";
    case update::DescriptorOutcome::ProductNotListed:
      return "\"" + request.DescriptorPath + "\" has no complete section [" + request.Product +
             "] (it needs Version=, Modified= and Location=)";
    case update::DescriptorOutcome::Loaded:
      break;
  }
  const auto& descriptor = loaded.Descriptor;
  const auto warnIfOther = [&err](const std::string& key, const std::string& address,
                                  const std::string& file) {
    const std::string published = fs::path(file).filename().string();
    if (AddressFileName(address) != published) {
      err << "warning: " << key << " names \"" << AddressFileName(address)
          << "\", but the file signed is \"" << published << "\"\n";
    }
  };
  warnIfOther("Stub", descriptor.Stub, request.SetupPath);
  warnIfOther("Location", descriptor.Location, request.ArchivePath);
  std::error_code error;
  const auto archiveSize = fs::file_size(request.ArchivePath, error);
  if (!error && descriptor.Size != 0 &&
      static_cast<std::uintmax_t>(descriptor.Size) != archiveSize) {
    err << "warning: Size is " << descriptor.Size << ", but the archive holds " << archiveSize
        << " bytes\n";
  }
  return {};
}

// Fills in both digests on a copy of the description and puts the copy in its place.
std::string WriteDigests(const SignRequest& request, const std::string& setupDigest,
                         const std::string& archiveDigest) {
  const std::string copy = request.DescriptorPath + kNewFileSuffix + "digests";
  std::error_code error;
  fs::copy_file(request.DescriptorPath, copy, fs::copy_options::overwrite_existing, error);
  if (error) {
    return "cannot copy \"" + request.DescriptorPath + "\": " + error.message();
  }
  const bool written =
      platform::WriteProfileString(copy, update::kSettingsSection, update::kStubDigestKey,
                                   setupDigest) &&
      platform::WriteProfileString(copy, request.Product, update::kArchiveDigestKey, archiveDigest);
  if (!written || std::rename(copy.c_str(), request.DescriptorPath.c_str()) != 0) {
    std::remove(copy.c_str());
    return "cannot write the digests into \"" + request.DescriptorPath + "\"";
  }
  return {};
}

// Reads the signed description back as Varnolt will: signature, then both digests.
std::string SelfCheck(const SignRequest& request, const std::string& publicKey,
                      const std::string& setupDigest, const std::string& archiveDigest) {
  const auto bytes = ReadWholeFile(request.DescriptorPath);
  const auto signature = ReadWholeFile(request.DescriptorPath + kSignatureSuffix);
  if (!bytes || !signature || !update::VerifyDetachedSignature(*bytes, *signature, publicKey)) {
    return "the signature just written does not verify";
  }
  const auto loaded = update::LoadUpdateDescriptor(request.DescriptorPath, request.Product);
  if (loaded.Outcome != update::DescriptorOutcome::Loaded ||
      !update::SameSha256(loaded.Descriptor.StubSha256, setupDigest) ||
      !update::SameSha256(loaded.Descriptor.ArchiveSha256, archiveDigest)) {
    return "the digests do not read back from \"" + request.DescriptorPath + "\"";
  }
  return {};
}

int Fail(std::ostream& err, const std::string& message) {
  err << "varnolt-release: " << message << "\n";
  return kExitFailed;
}

int Sign(const SignRequest& request, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto key = SigningKey::Load(request.SecretKeyPath, error);
  if (!key) {
    return Fail(err, error);
  }
  const auto setupDigest = update::FileSha256Hex(request.SetupPath);
  const auto archiveDigest = update::FileSha256Hex(request.ArchivePath);
  if (!setupDigest || !archiveDigest) {
    return Fail(err,
                "cannot read \"" + (setupDigest ? request.ArchivePath : request.SetupPath) + "\"");
  }
  if (error = CheckDescriptor(request, err); !error.empty()) {
    return Fail(err, error);
  }
  if (error = WriteDigests(request, *setupDigest, *archiveDigest); !error.empty()) {
    return Fail(err, error);
  }
  const auto bytes = ReadWholeFile(request.DescriptorPath);
  if (!bytes) {
    return Fail(err, "cannot read \"" + request.DescriptorPath + "\" back");
  }
  const std::string signaturePath = request.DescriptorPath + kSignatureSuffix;
  if (error = ReplaceFile(signaturePath, key->SignBase64(*bytes) + "\n"); !error.empty()) {
    return Fail(err, error);
  }
  const std::string publicKey = key->PublicKeyBase64();
  if (error = SelfCheck(request, publicKey, *setupDigest, *archiveDigest); !error.empty()) {
    return Fail(err, error);
  }
  out << "StubSha256=" << *setupDigest << "\n"
      << "Sha256=" << *archiveDigest << "\n"
      << "signed " << request.DescriptorPath << " -> " << signaturePath << "\n"
      << "public key " << publicKey << "\n";
  return kExitDone;
}

int Keygen(const std::string& path, std::ostream& out, std::ostream& err) {
  const SigningKey key = SigningKey::Generate();
  if (const std::string error = key.Save(path); !error.empty()) {
    return Fail(err, error);
  }
  out << key.PublicKeyBase64() << "\n";
  err << "The secret key is in " << path << ": keep it private and safe; it signs releases.\n"
      << "Build Varnolt with -DVARNOLT_UPDATE_PUBLIC_KEY=" << key.PublicKeyBase64() << "\n";
  return kExitDone;
}

int Usage(std::ostream& err, const std::string& problem) {
  if (!problem.empty()) {
    err << "varnolt-release: " << problem << "\n";
  }
  err << kUsage;
  return kExitUsage;
}

}  // namespace

int RunReleaseTool(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
  if (arguments.empty()) {
    return Usage(err, "");
  }
  const std::string& command = arguments[0];
  if (command == "--help" || command == "-h") {
    out << kUsage;
    return kExitDone;
  }
  if (command == "keygen") {
    return arguments.size() == 2 ? Keygen(arguments[1], out, err)
                                 : Usage(err, "keygen takes one file name");
  }
  if (command != "sign") {
    return Usage(err, "unknown command \"" + command + "\"");
  }
  std::vector<std::string> files;
  SignRequest request;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--product") {
      if (++i == arguments.size() || arguments[i].empty()) {
        return Usage(err, "--product needs a name");
      }
      request.Product = arguments[i];
    } else {
      files.push_back(arguments[i]);
    }
  }
  if (files.size() != 4) {
    return Usage(err, "sign takes four file names");
  }
  request.SecretKeyPath = files[0];
  request.SetupPath = files[1];
  request.ArchivePath = files[2];
  request.DescriptorPath = files[3];
  return Sign(request, out, err);
}

}  // namespace varnolt::release
