/*
 * Publishes a test release the way the updater expects it: SigningKey makes a fresh libsodium key
 * pair, DescriptorText writes updater.txt naming both files with their SHA-256 digests, and
 * SignDescriptor signs the current updater.txt into updater.txt.sig. WriteSignedRelease runs these
 * in that order, so a test can later edit updater.txt and either sign it again or leave the old
 * signature in place.
 */
#include "signed_release.h"

#include <sodium.h>

#include "tests/support/temporary_folder.h"
#include "update/verification.h"

namespace varnolt::update::testing {

using varnolt::testing::ReadFileText;
using varnolt::testing::WriteFileText;

SigningKey::SigningKey()
    : public_(crypto_sign_PUBLICKEYBYTES), secret_(crypto_sign_SECRETKEYBYTES) {
  // Runs before crypto_sign_keypair, which fills both buffers sized by libsodium's constants.
  InitializeCrypto();
  crypto_sign_keypair(public_.data(), secret_.data());
}

std::string SigningKey::PublicKeyBase64() const {
  return Base64Encode(
      std::string_view(reinterpret_cast<const char*>(public_.data()), public_.size()));
}

std::string SigningKey::SignBase64(const std::string& bytes) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), secret_.data());
  // The detached signature in Base64 with a trailing newline, as the .sig file holds it.
  return Base64Encode(std::string_view(reinterpret_cast<char*>(signature), sizeof signature)) +
         "\n";
}

std::string DescriptorText(const ReleaseFiles& release, const std::string& host) {
  std::string text = "[Settings]\r\nStub=http://" + host + "/" + release.SetupName +
                     "\r\nStubSha256=" + Sha256Hex(release.SetupBytes) + "\r\n\r\n[Varnolt]\r\n" +
                     "Version=" + release.Version + "\r\nModified=" + release.Modified +
                     "\r\nLocation=http://" + host + "/" + release.ArchiveName +
                     "\r\nSha256=" + Sha256Hex(release.ArchiveBytes) +
                     "\r\nCritical=" + std::to_string(release.Critical) + "\r\n";
  // Size appears only when non-zero, so 0 leaves the descriptor without a Size line.
  if (release.Size != 0) {
    text += "Size=" + std::to_string(release.Size) + "\r\n";
  }
  for (std::size_t i = 0; i < release.UpdateLines.size(); ++i) {
    // Update lines are numbered from 1: Update1, Update2 and so on.
    text += "Update" + std::to_string(i + 1) + "=" + release.UpdateLines[i] + "\r\n";
  }
  // Appended without adding CRLF, so the caller supplies its own line ends.
  return text + release.ExtraProductLines;
}

void WriteSignedRelease(const std::filesystem::path& folder, const ReleaseFiles& release,
                        const std::string& host, const SigningKey& key) {
  WriteFileText(folder / release.SetupName, release.SetupBytes);
  WriteFileText(folder / release.ArchiveName, release.ArchiveBytes);
  WriteFileText(folder / "updater.txt", DescriptorText(release, host));
  SignDescriptor(folder, key);
}

void SignDescriptor(const std::filesystem::path& folder, const SigningKey& key) {
  WriteFileText(folder / "updater.txt.sig", key.SignBase64(ReadFileText(folder / "updater.txt")));
}

}  // namespace varnolt::update::testing
