#pragma once

// A release folder as a maker publishes it, built and signed by a test key pair: the setup
// program, the archive, updater.txt with their digests, and updater.txt.sig. Served by
// Python's http.server on 127.0.0.1, the updater fetches from it as from a real server.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace varnolt::update::testing {

struct ReleaseFiles {
  std::string SetupName = "zsetup";
  std::string SetupBytes = "#!/bin/sh\n# stand-in setup program\n";
  std::string ArchiveName = "varnolt-1.03.tar.gz";
  std::string ArchiveBytes = std::string(20000, 'a');
  std::string Version = "1.03";
  std::string Modified = "20050315";
  int Critical = 0;
  int Size = 0;  // 0: no Size line
  std::vector<std::string> UpdateLines;
  // Extra lines appended to the product section as they are.
  std::string ExtraProductLines;
};

class SigningKey {
 public:
  SigningKey();  // a fresh key pair
  std::string PublicKeyBase64() const;
  std::string SignBase64(const std::string& bytes) const;

 private:
  std::vector<unsigned char> public_;
  std::vector<unsigned char> secret_;
};

// The descriptor text for a release served at host (with the signed digests).
std::string DescriptorText(const ReleaseFiles& release, const std::string& host);

// Writes the release into folder and signs updater.txt with key.
void WriteSignedRelease(const std::filesystem::path& folder, const ReleaseFiles& release,
                        const std::string& host, const SigningKey& key);

// Signs whatever updater.txt in folder now holds.
void SignDescriptor(const std::filesystem::path& folder, const SigningKey& key);

}  // namespace varnolt::update::testing
