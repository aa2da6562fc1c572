#pragma once

// Checks that a release is the maker's: SHA-256 digests of files and bytes, base64, and
// Ed25519 detached signatures (libsodium). The updater checks the update description's
// signature and the downloaded files' digests with these; the release tool computes the
// same digests when it signs a release, so both sides agree byte for byte.
//
// Digests are written as 64 lower-case hexadecimal digits. Base64 is the standard
// alphabet with "=" padding (RFC 4648, section 4).

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::update {

inline constexpr std::size_t kSha256HexDigits = 64;
inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// Starts libsodium once per process; true when it is usable. Every function here calls
// it, so callers need it only before using libsodium themselves.
bool InitializeCrypto();

// The hex SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

// The hex SHA-256 of the file's contents, read in pieces so that memory stays constant
// whatever the file's size. None when the file cannot be opened or read, or when cancel
// is set (it is looked at before every piece, so a large file's check ends at once).
std::optional<std::string> FileSha256Hex(const std::string& path,
                                         const std::atomic<bool>* cancel = nullptr);

// True when text is exactly 64 hex digits (either case).
bool IsSha256Hex(std::string_view text);

// True when both are well-formed digests of the same value (hex case ignored).
bool SameSha256(std::string_view a, std::string_view b);

std::string Base64Encode(std::string_view bytes);

// Decodes base64; blanks and line breaks around the text are ignored, anything else that
// is not base64 (or wrong padding) gives none.
std::optional<std::string> Base64Decode(std::string_view text);

// True when signatureBase64 holds an Ed25519 signature of exactly these bytes made with
// the secret key that belongs to publicKeyBase64. A key or signature that does not
// decode to the right length is no match.
bool VerifyDetachedSignature(std::string_view bytes, std::string_view signatureBase64,
                             std::string_view publicKeyBase64);

}  // namespace varnolt::update
