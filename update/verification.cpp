/*
 * Gives the update's checks their libsodium primitives: hex SHA-256 of bytes or of a file read
 * piecewise, digest comparison that ignores hex case, base64 in the original alphabet, and Ed25519
 * detached-signature verification. Every entry point first calls InitializeCrypto, whose one-time
 * result is shared by the whole process. ToHex, TrimBlanks and LowerHex are the helpers behind
 * these.
 */
#include "update/verification.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <memory>

namespace varnolt::update {
namespace {

// Files are hashed in pieces of this size.
constexpr std::size_t kHashPieceBytes = 64 * 1024;
// CR and LF count as blanks, so base64 text that ends in a line break still decodes.
constexpr std::string_view kBlanks = " \t\r\n";

// These tie the header's sizes to libsodium's, so any mismatch stops the build instead of the
// program.
static_assert(kEd25519PublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kEd25519SignatureBytes == crypto_sign_BYTES);
static_assert(kSha256HexDigits == 2 * crypto_hash_sha256_BYTES);

// The buffer holds one extra byte for the NUL that sodium_bin2hex writes; pop_back drops it, so 32
// digest bytes give 64 digits.
std::string ToHex(const unsigned char* bytes, std::size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

// Returns the text without surrounding blanks; text that is empty or all blanks gives an empty
// view.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Only 'A' to 'F' are lowered; every other byte passes unchanged, so a 'G' still fails the hex
// test.
char LowerHex(char c) {
  return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The function-local static runs sodium_init once, even with several threads calling; a result of
// 0 or 1 means usable, -1 means not.
bool InitializeCrypto() {
  static const bool kReady = sodium_init() >= 0;
  return kReady;
}

std::string Sha256Hex(std::string_view bytes) {
  InitializeCrypto();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return ToHex(digest.data(), digest.size());
}

std::optional<std::string> FileSha256Hex(const std::string& path, const std::atomic<bool>* cancel) {
  InitializeCrypto();
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return std::nullopt;
  }
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> piece(kHashPieceBytes);
  for (;;) {
    // Cancel is looked at before each 64 KiB read, so at most one piece is hashed after it is set.
    if (cancel != nullptr && cancel->load()) {
      return std::nullopt;
    }
    const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
    crypto_hash_sha256_update(&state, piece.data(), got);
    // A short read ends the loop at end of file or on error; a file whose size is an exact
    // multiple of the piece ends with a read of 0 bytes, which adds nothing to the hash.
    if (got < piece.size()) {
      break;
    }
  }
  // Tells a read error apart from end of file, so a file that fails part way yields no digest.
  if (std::ferror(file.get()) != 0) {
    return std::nullopt;
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return ToHex(digest.data(), digest.size());
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != kSha256HexDigits) {
    return false;
  }
  for (const char c : text) {
    const char lower = LowerHex(c);
    if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Two malformed strings never match, even when they are equal.
bool SameSha256(std::string_view a, std::string_view b) {
  if (!IsSha256Hex(a) || !IsSha256Hex(b)) {
    return false;
  }
  for (std::size_t i = 0; i < kSha256HexDigits; ++i) {
    if (LowerHex(a[i]) != LowerHex(b[i])) {
      return false;
    }
  }
  return true;
}

std::string Base64Encode(std::string_view bytes) {
  InitializeCrypto();
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN includes the terminating NUL in its count.
  text.pop_back();  // the terminating NUL
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  InitializeCrypto();
  text = TrimBlanks(text);
  // Four characters decode to at most three bytes; the extra three cover a last group that is
  // short, so 8 characters get a 9-byte buffer for at most 6 bytes.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  const char* end = nullptr;
  // No characters are passed to ignore, so a blank inside the text fails, and the end check
  // refuses trailing text that is not base64.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

bool VerifyDetachedSignature(std::string_view bytes, std::string_view signatureBase64,
                             std::string_view publicKeyBase64) {
  if (!InitializeCrypto()) {
    return false;
  }
  const std::optional<std::string> signature = Base64Decode(signatureBase64);
  const std::optional<std::string> key = Base64Decode(publicKeyBase64);
  // The lengths are checked first because crypto_sign_verify_detached reads fixed-size signature
  // and key buffers.
  if (!signature || signature->size() != crypto_sign_BYTES || !key ||
      key->size() != crypto_sign_PUBLICKEYBYTES) {
    return false;
  }
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(),
                                     reinterpret_cast<const unsigned char*>(key->data())) == 0;
}

}  // namespace varnolt::update
