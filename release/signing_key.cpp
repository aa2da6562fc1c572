/*
 * Implements SigningKey with libsodium's Ed25519 functions. Generate and Load fill the 64-byte
 * secret_, from which PublicKeyBase64 and SignBase64 derive everything they return, and Save
 * writes it as one base64 line. Load refuses a file that group or others can access, text past the
 * size limit, text that does not decode to 64 bytes, and keys whose stored public half does not
 * match their seed. sodium_memzero clears the key text in Load and Save and clears secret_ in the
 * destructor.
 */
#include "release/signing_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/descriptor_io.h"
#include "update/verification.h"

namespace varnolt::release {
namespace {

// Ties the library's secret key size to the 64 bytes of secret_ declared in the header, so a
// different size fails the build.
static_assert(crypto_sign_SECRETKEYBYTES == 64);

// A key file is one short line; anything much larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 4096;
constexpr mode_t kKeyFileMode = 0600;
// Any permission bit for group or others. Mode 0640 has 0040 set and is refused; 0600 and 0400
// pass.
constexpr mode_t kOthersAccess = 0077;

std::string_view AsText(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

std::string SystemError(std::string_view doing, const std::string& path, int error) {
  return "cannot " + std::string(doing) + " \"" + path + "\": " + std::strerror(error);
}

}  // namespace

SigningKey SigningKey::Generate() {
  update::InitializeCrypto();
  SigningKey key;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  crypto_sign_keypair(publicKey.data(), key.secret_.data());
  return key;
}

std::optional<SigningKey> SigningKey::Load(const std::string& path, std::string& error) {
  update::InitializeCrypto();
  // O_NONBLOCK keeps open from waiting when path names a FIFO.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
    error = SystemError("read the secret key", path, errno);
    if (descriptor >= 0) {
      ::close(descriptor);
    }
    return std::nullopt;
  }
  // A key others can read may be copied already, and one they can write may be theirs: it
  // signs nothing until its owner alone has it.
  if ((status.st_mode & kOthersAccess) != 0) {
    char mode[8];
    // Shows only the permission bits, such as 0644 for a file everyone can read, with the file
    // type masked off.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    error = "\"" + path + "\" can be read or written by other users (mode " + mode +
            "): a secret key must be its owner's alone (chmod 600 \"" + path + "\")";
    ::close(descriptor);
    return std::nullopt;
  }
  // One byte more than the limit is reserved, so a longer file can show as more than
  // kMaxKeyFileBytes and be refused without decoding.
  std::string text(kMaxKeyFileBytes + 1, '\0');
  std::size_t got = 0;  // a key cut short by a failed read is refused as no key
  (void)platform::ReadFromDescriptor(descriptor, text, got);
  text.resize(got);
  ::close(descriptor);
  std::optional<std::string> bytes =
      text.size() <= kMaxKeyFileBytes ? update::Base64Decode(text) : std::nullopt;
  sodium_memzero(text.data(), text.size());
  // Text that decodes to any other length, such as a 32-byte public key, is refused.
  if (!bytes || bytes->size() != crypto_sign_SECRETKEYBYTES) {
    error = "\"" + path + "\" holds no secret key written by varnolt-release keygen";
    return std::nullopt;
  }
  SigningKey key;
  std::memcpy(key.secret_.data(), bytes->data(), key.secret_.size());
  sodium_memzero(bytes->data(), bytes->size());
  // A file whose public half does not belong to its seed is damaged: signing with it would
  // give signatures that no one can check.
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> fromSeed{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> rebuilt{};
  // Rebuilds the full secret key from its first 32 bytes, the seed. The constant-time comparison
  // then checks that the stored second half is the public key belonging to that seed.
  crypto_sign_seed_keypair(fromSeed.data(), rebuilt.data(), key.secret_.data());
  const bool sound = sodium_memcmp(rebuilt.data(), key.secret_.data(), rebuilt.size()) == 0;
  sodium_memzero(rebuilt.data(), rebuilt.size());
  if (!sound) {
    error = "\"" + path + "\" holds a damaged secret key";
    return std::nullopt;
  }
  return key;
}

SigningKey::~SigningKey() {
  sodium_memzero(secret_.data(), secret_.size());
}

std::string SigningKey::Save(const std::string& path) const {
  // O_EXCL makes an existing file, or a link standing at path, fail the open instead of being
  // replaced.
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kKeyFileMode);
  if (descriptor < 0) {
    return SystemError("create the secret key file", path, errno);
  }
  std::string text = update::Base64Encode(AsText(secret_.data(), secret_.size())) + "\n";
  int error = 0;
  // fchmod sets 0600 exactly, since the mode given to open is narrowed by the process umask.
  if (::fchmod(descriptor, kKeyFileMode) != 0) {
    error = errno;
    ::close(descriptor);
  } else {
    error = platform::WriteSyncAndClose(descriptor, text).SystemError;
  }
  sodium_memzero(text.data(), text.size());
  // The file this call created is removed when setting its mode or writing fails, so a later
  // keygen to the same name is not refused by O_EXCL.
  if (error != 0) {
    ::unlink(path.c_str());
    return SystemError("write the secret key file", path, error);
  }
  return {};
}

std::string SigningKey::PublicKeyBase64() const {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
  // The public key is read from the secret key's second half rather than kept separately.
  crypto_sign_ed25519_sk_to_pk(publicKey.data(), secret_.data());
  return update::Base64Encode(AsText(publicKey.data(), publicKey.size()));
}

std::string SigningKey::SignBase64(std::string_view bytes) const {
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  // nullptr skips the length output; a detached Ed25519 signature is always crypto_sign_BYTES
  // long.
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       secret_.data());
  return update::Base64Encode(AsText(signature.data(), signature.size()));
}

}  // namespace varnolt::release
