/*
 * Parses the release tool's command line and runs its two commands. keygen saves a fresh
 * SigningKey and prints its public half. sign runs a fixed chain over one SignRequest: it loads
 * the key, hashes both files, checks the description against them, writes the digests in, signs
 * the bytes read back from disk, writes the signature beside the description, and then verifies
 * the result with the update module's own loader and verifier. Each helper returns an empty string
 * on success or one line of reason, which Fail prints and turns into exit status 1; usage errors
 * give status 2.
 */
#include "release/release_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/descriptor_io.h"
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
// Joined with the process id and an attempt number: in process 4321, the first name tried for
// updater.txt.sig is updater.txt.sig.new-4321-0, the next updater.txt.sig.new-4321-1.
constexpr char kNewFileSuffix[] = ".new-";
// Names are tried only while open keeps failing with EEXIST; any other failure stops the loop at
// once.
constexpr int kNewFileAttempts = 100;
constexpr mode_t kPublishedFileMode = 0644;  // served by the web server to everyone

constexpr char kUsage[] =
    "usage: varnolt-release keygen SECRET_KEY_FILE\n"
    "       varnolt-release sign SECRET_KEY SETUP_PROGRAM ARCHIVE UPDATER_TXT [--product NAME]\n"
    "\n"
    "keygen  writes a new Ed25519 secret key (readable by its owner only) and prints the\n"
    "        public key in base64, the value Varnolt is built with.\n"
    "sign    fills in StubSha256 ([Settings]) and Sha256 (the product's section, default\n"
    "        Varnolt) in UPDATER_TXT and writes UPDATER_TXT.sig, its detached signature.\n";

// The four paths in the order they follow sign on the command line, plus the product section,
// which stays the default unless --product names another.
struct SignRequest {
  std::string SecretKeyPath;
  std::string SetupPath;
  std::string ArchivePath;
  std::string DescriptorPath;
  std::string Product = kDefaultProduct;
};

// Binary mode keeps the exact bytes that are signed and verified. A missing file or a read error
// gives none, while an empty file gives an empty string.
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
  // For example "dl/v2/setup.bin" gives "setup.bin", "dl\v2\archive.zip" gives "archive.zip", and
  // a plain "setup.bin" comes back unchanged.
  const auto slash = address.find_last_of("/\\");
  return slash == std::string::npos ? address : address.substr(slash + 1);
}

// Writes bytes to a new file beside path and renames it over path. The new file is
// created new under a name of this run's own (O_EXCL, O_NOFOLLOW): a file or a link planted
// at that name is never written through, and a failure leaves path as it was.
std::string ReplaceFile(const std::string& path, const std::string& bytes) {
  std::string newPath;
  int descriptor = -1;
  for (int attempt = 0; attempt < kNewFileAttempts && descriptor < 0; ++attempt) {
    newPath = path + kNewFileSuffix + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    descriptor = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kPublishedFileMode);
    // Only a name clash moves on to the next attempt. errno is left as open set it, so the message
    // below reports the real cause, and EEXIST when every attempt clashed.
    if (descriptor < 0 && errno != EEXIST) {
      break;
    }
  }
  if (descriptor < 0) {
    return "cannot create a new file beside \"" + path + "\": " + std::strerror(errno);
  }
  int error = platform::WriteSyncAndClose(descriptor, bytes).SystemError;
  // The rename runs only after the write step reported no error, so path never takes a partly
  // written file.
  if (error == 0 && std::rename(newPath.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  // On a failed write or a failed rename alike, the new file is removed, so no .new- file is left
  // beside path.
  if (error != 0) {
    ::unlink(newPath.c_str());
    return "cannot write \"" + path + "\": " + std::strerror(error);
  }
  return {};
}

// Refuses a description the updater would refuse before it looks at any digest, and one
// whose names or size do not match the files being signed: users would download files
// other than those signed, and every update would fail its check.
std::string CheckDescriptor(const SignRequest& request) {
  const auto loaded = update::LoadUpdateDescriptor(request.DescriptorPath, request.Product);
  // Each refusal here ends signing before any file is written, with a message naming the missing
  // key or section.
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
  // Compares last path components only. With Stub=dl/setup.bin, SETUP_PROGRAM build/out/setup.bin
  // passes, but build/setup-2.bin is refused. An empty string means they match.
  const auto mismatch = [](const std::string& key, const std::string& address,
                           const std::string& what, const std::string& file) {
    const std::string published = fs::path(file).filename().string();
    if (AddressFileName(address) == published) {
      return std::string();
    }
    return key + " names \"" + AddressFileName(address) + "\", but the " + what + " signed is \"" +
           published + "\"";
  };
  if (std::string error = mismatch("Stub", descriptor.Stub, "setup program", request.SetupPath);
      !error.empty()) {
    return error;
  }
  if (std::string error = mismatch("Location", descriptor.Location, "archive", request.ArchivePath);
      !error.empty()) {
    return error;
  }
  // The error_code overload turns a missing or unreadable archive into a message instead of an
  // exception.
  std::error_code error;
  const auto archiveSize = fs::file_size(request.ArchivePath, error);
  if (error) {
    return "cannot read \"" + request.ArchivePath + "\": " + error.message();
  }
  // A Size of 0 counts as not given and is not compared. Otherwise Size=1000 against a 1024-byte
  // archive is refused.
  if (descriptor.Size != 0 && static_cast<std::uintmax_t>(descriptor.Size) != archiveSize) {
    return "Size is " + std::to_string(descriptor.Size) + ", but the archive signed holds " +
           std::to_string(archiveSize) + " bytes";
  }
  return {};
}

// Fills in both digests and puts the description back whole (a new file renamed over it).
std::string WriteDigests(const SignRequest& request, const std::string& setupDigest,
                         const std::string& archiveDigest) {
  platform::ProfileEdit edit(request.DescriptorPath);
  // The chain stops at the first false, so Save runs only when both keys were set.
  if (!edit.SetString(update::kSettingsSection, update::kStubDigestKey, setupDigest) ||
      !edit.SetString(request.Product, update::kArchiveDigestKey, archiveDigest) || !edit.Save()) {
    return "cannot write the digests into \"" + request.DescriptorPath + "\"";
  }
  return {};
}

// Reads the signed description back as Varnolt will: signature, then both digests.
std::string SelfCheck(const SignRequest& request, const std::string& publicKey,
                      const std::string& setupDigest, const std::string& archiveDigest) {
  // Both files are read from disk again instead of reusing the bytes in memory, so the check
  // covers what a download would fetch.
  const auto bytes = ReadWholeFile(request.DescriptorPath);
  const auto signature = ReadWholeFile(request.DescriptorPath + kSignatureSuffix);
  if (!bytes || !signature || !update::VerifyDetachedSignature(*bytes, *signature, publicKey)) {
    return "the signature just written does not verify";
  }
  const auto loaded = update::LoadUpdateDescriptor(request.DescriptorPath, request.Product);
  // Digests are compared with the updater's own SameSha256, so this passes exactly when the
  // updater's comparison would.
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
  // error receives Load's reason on failure and is then reused for each later step's message.
  const auto key = SigningKey::Load(request.SecretKeyPath, error);
  if (!key) {
    return Fail(err, error);
  }
  // Both digests are computed before the description is touched, so an unreadable file stops the
  // run with nothing written. When both are unreadable, the setup program is the one named.
  const auto setupDigest = update::FileSha256Hex(request.SetupPath);
  const auto archiveDigest = update::FileSha256Hex(request.ArchivePath);
  if (!setupDigest || !archiveDigest) {
    return Fail(err,
                "cannot read \"" + (setupDigest ? request.ArchivePath : request.SetupPath) + "\"");
  }
  if (error = CheckDescriptor(request); !error.empty()) {
    return Fail(err, error);
  }
  if (error = WriteDigests(request, *setupDigest, *archiveDigest); !error.empty()) {
    return Fail(err, error);
  }
  // The bytes signed are those on disk after the edit, so the signature covers exactly what
  // ProfileEdit saved.
  const auto bytes = ReadWholeFile(request.DescriptorPath);
  if (!bytes) {
    return Fail(err, "cannot read \"" + request.DescriptorPath + "\" back");
  }
  const std::string signaturePath = request.DescriptorPath + kSignatureSuffix;
  // The signature file holds the base64 signature and a newline.
  if (error = ReplaceFile(signaturePath, key->SignBase64(*bytes) + "\n"); !error.empty()) {
    return Fail(err, error);
  }
  // Derived from the loaded secret key, and used both for the self-check and in the printed
  // report.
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

// Save refuses an existing file, so keygen twice on one name fails instead of overwriting a key.
// Only the public key goes to out, where it can be captured alone; the advice goes to err.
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
  // Help asked for goes to out with status 0, while usage errors go to err with status 2.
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
  // --product may stand anywhere after sign, and every other argument is a file name kept in
  // order. "sign k s a u --product Beta" gives four files and product Beta; a second --product
  // overrides the first.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--product") {
      // A --product that ends the arguments, or is followed by an empty argument, is a usage
      // error.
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
