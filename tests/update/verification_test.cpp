// Digests, base64 and signatures of releases.

#include "update/verification.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <atomic>

#include "tests/support/temporary_folder.h"

namespace varnolt::update {
namespace {

// SHA-256 of the empty text and of "abc" (FIPS 180-2 test vectors).
constexpr char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Sha256Hex gives lower-case hex, since it must equal these lower-case constants.
constexpr char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Test, BytesAndFilesGiveTheKnownDigests) {
  EXPECT_EQ(Sha256Hex(""), kEmptySha256);
  EXPECT_EQ(Sha256Hex("abc"), kAbcSha256);

  // The large file is 200*1024+7 bytes, filled with i*31%251 so its bytes vary. Its file digest
  // must equal the digest of the same bytes held in memory.
  varnolt::testing::TemporaryFolder folder;
  // Larger than one hashing piece and not a multiple of it.
  std::string large(200 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<char>(i * 31 % 251);
  }
  varnolt::testing::WriteFileText(folder.Path() / "large", large);
  varnolt::testing::WriteFileText(folder.Path() / "empty", "");
  EXPECT_EQ(FileSha256Hex(folder / "large"), Sha256Hex(large));
  EXPECT_EQ(FileSha256Hex(folder / "empty"), kEmptySha256);
  // A missing path or a folder gives no digest instead of a value.
  EXPECT_EQ(FileSha256Hex(folder / "missing"), std::nullopt);
  EXPECT_EQ(FileSha256Hex(folder.Path().string()), std::nullopt);  // a folder
  // A cancel flag that is already set makes FileSha256Hex give nullopt rather than a digest.
  const std::atomic<bool> cancelled{true};
  EXPECT_EQ(FileSha256Hex(folder / "large", &cancelled), std::nullopt);
}

// IsSha256Hex needs exactly 64 hex digits: 65 digits fail, and so does a 'g'.
TEST(Sha256Test, DigestsCompareWithoutRegardToHexCase) {
  std::string upper = kAbcSha256;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(SameSha256(kAbcSha256, upper));
  EXPECT_FALSE(SameSha256(kAbcSha256, kEmptySha256));
  EXPECT_FALSE(SameSha256("", ""));  // no digest is never a match
  EXPECT_FALSE(IsSha256Hex(std::string(kAbcSha256) + "0"));
  EXPECT_FALSE(IsSha256Hex(std::string(63, '0') + "g"));
}

// The round trip covers lengths 0 to 4, which gives each padding length, plus bytes 0, 0xff and
// 0x10. Decoding accepts blanks and line breaks around the text. It refuses missing padding, text
// after the padding, a blank inside, and the '-' and '_' alphabet.
TEST(Base64Test, RoundTripsAndRefusesWhatIsNotBase64) {
  for (const std::string& bytes :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
  }
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Decode("  Zm8=\r\n"), "fo");
  EXPECT_EQ(Base64Decode("Zm8"), std::nullopt);
  EXPECT_EQ(Base64Decode("Zm8=x"), std::nullopt);
  EXPECT_EQ(Base64Decode("Z m8="), std::nullopt);
  EXPECT_EQ(Base64Decode("Zm-_"), std::nullopt);
}

class SignatureTest : public ::testing::Test {
 protected:
  // InitializeCrypto must succeed before libsodium generates keys, and each test gets a fresh key
  // pair.
  void SetUp() override {
    ASSERT_TRUE(InitializeCrypto());
    crypto_sign_keypair(publicKey, secretKey);
  }

  // A detached libsodium signature, base64-encoded in the form VerifyDetachedSignature reads.
  std::string Sign(std::string_view bytes) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secretKey);
    return Base64Encode(std::string_view(reinterpret_cast<char*>(signature), sizeof signature));
  }

  std::string PublicKey() const {
    return Base64Encode(
        std::string_view(reinterpret_cast<const char*>(publicKey), sizeof publicKey));
  }

  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES]{};
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES]{};
};

// A newline after the signature is still accepted. One changed character, one appended space, or a
// different public key is refused.
TEST_F(SignatureTest, AcceptsOnlyTheSignedBytesWithTheRightKey) {
  const std::string text = "[Settings]\r\nStub=http://h/zsetup\r\n";
  const std::string signature = Sign(text);
  EXPECT_TRUE(VerifyDetachedSignature(text, signature, PublicKey()));
  EXPECT_TRUE(VerifyDetachedSignature(text, signature + "\n", PublicKey()));

  std::string changed = text;
  changed[10] = 'X';
  EXPECT_FALSE(VerifyDetachedSignature(changed, signature, PublicKey()));
  EXPECT_FALSE(VerifyDetachedSignature(text + " ", signature, PublicKey()));

  unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES];
  unsigned char otherSecret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(otherPublic, otherSecret);
  const std::string otherKey =
      Base64Encode(std::string_view(reinterpret_cast<char*>(otherPublic), sizeof otherPublic));
  EXPECT_FALSE(VerifyDetachedSignature(text, signature, otherKey));
}

// Each malformed input gives false: an empty signature or key, text that is not base64, a
// signature that is too short, and a 31-byte key, one byte short of a public key.
TEST_F(SignatureTest, MalformedKeysAndSignaturesAreNoMatch) {
  const std::string text = "bytes";
  const std::string signature = Sign(text);
  EXPECT_FALSE(VerifyDetachedSignature(text, "", PublicKey()));
  EXPECT_FALSE(VerifyDetachedSignature(text, signature, ""));
  EXPECT_FALSE(VerifyDetachedSignature(text, "not base64!", PublicKey()));
  EXPECT_FALSE(VerifyDetachedSignature(text, Base64Encode("short"), PublicKey()));
  EXPECT_FALSE(VerifyDetachedSignature(text, signature, Base64Encode(std::string(31, 'k'))));
}

}  // namespace
}  // namespace varnolt::update
