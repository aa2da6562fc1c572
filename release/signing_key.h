#pragma once

// The maker's Ed25519 key pair: making it, keeping its secret half in a file only the
// owner can read, and signing with it (libsodium).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt::release {

class SigningKey {
 public:
  // A new random key pair.
  static SigningKey Generate();

  // The key in the file written by Save; none when it cannot be read or holds no key, with
  // the reason in error.
  static std::optional<SigningKey> Load(const std::string& path, std::string& error);

  ~SigningKey();
  SigningKey(const SigningKey& other) = default;
  SigningKey& operator=(const SigningKey& other) = default;

  // Writes the secret key to a new file with mode 0600; fails (returning the reason) when
  // the file exists already or cannot be written in full, leaving no partial file behind.
  std::string Save(const std::string& path) const;

  std::string PublicKeyBase64() const;

  // Base64 of the detached signature of bytes.
  std::string SignBase64(std::string_view bytes) const;

 private:
  SigningKey() = default;
  std::array<unsigned char, 64> secret_{};  // seed, then the public key
};

}  // namespace varnolt::release
