// varnolt-release: key files only their owner can read, and releases that verify with the
// public key the tool printed, as Varnolt verifies them.

#include "release/release_tool.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "update/update_descriptor.h"
#include "update/verification.h"

namespace varnolt::release {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;
using testing::WriteFileText;

// The digest worked out here with libsodium directly, not through the code under test.
std::string Sha256OfFile(const fs::path& path) {
  // Hashes the file's whole contents and returns 64 lowercase hex characters; the hex buffer holds
  // two characters per digest byte plus the terminating NUL.
  const std::string bytes = ReadFileText(path);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  // The search restarts one byte past each match, so overlapping matches count: Count("aaa", "aa")
  // is 2.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// [Settings] names the setup program through Stub and [Varnolt] is the product section signed by
// default; [Other] lies between them and must come through signing unchanged.
constexpr char kDescriptor[] =
    "; Varnolt releases\n"
    "[Settings]\n"
    "Stub=http://updates.example/zsetup\n"
    "\n"
    "[Other]\n"
    "Version=7\n"
    "\n"
    "[Varnolt]\n"
    "Version=1.03\n"
    "Modified=20250101\n"
    "Location=http://updates.example/varnolt-1.03.tar.gz\n"
    "Update1=EXTRACT \"{TEMP}/varnolt-1.03.tar.gz\" \"{APPDIR}\"\n";

class ReleaseToolTest : public ::testing::Test {
 protected:
  // Every test starts from fresh copies of the setup program, the archive and the descriptor.
  ReleaseToolTest() {
    WriteFileText(Path("zsetup"), "setup program bytes");
    WriteFileText(Path("varnolt-1.03.tar.gz"), "archive bytes");
    WriteFileText(Path("updater.txt"), kDescriptor);
  }

  std::string Path(const std::string& name) const { return folder / name; }

  // Clears both streams so each call's output can be checked on its own.
  int Tool(const std::vector<std::string>& arguments) {
    out.str("");
    err.str("");
    return RunReleaseTool(arguments, out, err);
  }

  // Makes a key pair and returns the public key the tool printed.
  std::string MakeKey(const std::string& name = "secret.key") {
    EXPECT_EQ(Tool({"keygen", Path(name)}), kExitDone) << err.str();
    std::string publicKey = out.str();
    // Drops the trailing newline(s) so the key can be passed straight to Base64Decode and the
    // verifier.
    publicKey.erase(publicKey.find_last_not_of('\n') + 1);
    return publicKey;
  }

  // Signs with secret.key, zsetup, the archive and updater.txt; extra arguments such as --product
  // are appended after them.
  int SignRelease(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {"sign", Path("secret.key"), Path("zsetup"),
                                          Path("varnolt-1.03.tar.gz"), Path("updater.txt")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return Tool(arguments);
  }

  // Checks updater.txt.sig against the current updater.txt with the update module's own verifier.
  bool Verifies(const std::string& publicKey) const {
    return update::VerifyDetachedSignature(ReadFileText(Path("updater.txt")),
                                           ReadFileText(Path("updater.txt.sig")), publicKey);
  }

  testing::TemporaryFolder folder;
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(ReleaseToolTest, KeygenWritesASecretKeyOnlyItsOwnerCanRead) {
  const std::string publicKey = MakeKey();

  struct stat status {};
  ASSERT_EQ(stat(Path("secret.key").c_str(), &status), 0);
  // Only the owner's read and write bits may be set.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  const auto secret = update::Base64Decode(ReadFileText(Path("secret.key")));
  ASSERT_TRUE(secret.has_value());
  ASSERT_EQ(secret->size(), crypto_sign_SECRETKEYBYTES);
  // The printed key is the public half stored in the secret key.
  EXPECT_EQ(update::Base64Decode(publicKey), secret->substr(32));
  // A second key pair differs, so keygen does not reuse a fixed key.
  EXPECT_NE(MakeKey("second.key"), publicKey);
}

TEST_F(ReleaseToolTest, KeygenNeverReplacesAnExistingFile) {
  WriteFileText(Path("secret.key"), "an old key");

  EXPECT_EQ(Tool({"keygen", Path("secret.key")}), kExitFailed);

  EXPECT_EQ(ReadFileText(Path("secret.key")), "an old key");
  // The refusal carries the system's text for the existing file.
  EXPECT_NE(err.str().find("File exists"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
}

TEST_F(ReleaseToolTest, SignFillsInTheDigestsAndTheSignatureVerifies) {
  const std::string publicKey = MakeKey();

  ASSERT_EQ(SignRelease(), kExitDone) << err.str();

  const std::string stub = Sha256OfFile(Path("zsetup"));
  const std::string archive = Sha256OfFile(Path("varnolt-1.03.tar.gz"));
  std::string expected = kDescriptor;
  // StubSha256 goes right after the Stub line, before the blank line that ends [Settings]; Sha256
  // goes at the end of [Varnolt], the file's last section.
  expected.insert(expected.find("\n\n[Other]"), "\nStubSha256=" + stub);
  expected += "Sha256=" + archive + "\n";
  EXPECT_EQ(ReadFileText(Path("updater.txt")), expected);
  EXPECT_TRUE(Verifies(publicKey));
  const auto loaded = update::LoadUpdateDescriptor(Path("updater.txt"), "Varnolt");
  ASSERT_EQ(loaded.Outcome, update::DescriptorOutcome::Loaded);
  EXPECT_EQ(loaded.Descriptor.StubSha256, stub);
  EXPECT_EQ(loaded.Descriptor.ArchiveSha256, archive);
}

TEST_F(ReleaseToolTest, AChangedDescriptionOrAnotherKeyFailsVerification) {
  const std::string publicKey = MakeKey();
  const std::string otherKey = MakeKey("other.key");
  ASSERT_EQ(SignRelease(), kExitDone) << err.str();
  EXPECT_FALSE(Verifies(otherKey));

  std::string text = ReadFileText(Path("updater.txt"));
  // Replaces the first "Version=1.03", the 12 characters in [Varnolt]; [Other] says Version=7. One
  // changed character must break the signature.
  text.replace(text.find("Version=1.03"), 12, "Version=1.04");
  WriteFileText(Path("updater.txt"), text);
  EXPECT_FALSE(Verifies(publicKey));
}

TEST_F(ReleaseToolTest, SigningAgainReplacesTheDigestsInPlace) {
  const std::string publicKey = MakeKey();
  ASSERT_EQ(SignRelease(), kExitDone) << err.str();
  // The archive changes after the first signing, so its digest must be replaced.
  WriteFileText(Path("varnolt-1.03.tar.gz"), "rebuilt archive bytes");

  ASSERT_EQ(SignRelease(), kExitDone) << err.str();

  const auto loaded = update::LoadUpdateDescriptor(Path("updater.txt"), "Varnolt");
  EXPECT_EQ(loaded.Descriptor.ArchiveSha256, Sha256OfFile(Path("varnolt-1.03.tar.gz")));
  // "\nSha256=" cannot match inside "StubSha256=", so each count sees only its own key; one each
  // means the lines were replaced, not added again.
  EXPECT_EQ(Count(ReadFileText(Path("updater.txt")), "\nStubSha256="), 1);
  EXPECT_EQ(Count(ReadFileText(Path("updater.txt")), "\nSha256="), 1);
  EXPECT_TRUE(Verifies(publicKey));
}

TEST_F(ReleaseToolTest, ProductOptionSignsThatProductsSection) {
  // A second product section pointing at the same archive.
  WriteFileText(Path("updater.txt"), std::string(kDescriptor) +
                                         "[Splitter Pro]\nVersion=2\nModified=20250101\n"
                                         "Location=http://updates.example/varnolt-1.03.tar.gz\n");
  const std::string publicKey = MakeKey();

  ASSERT_EQ(SignRelease({"--product", "Splitter Pro"}), kExitDone) << err.str();

  EXPECT_EQ(
      update::LoadUpdateDescriptor(Path("updater.txt"), "Splitter Pro").Descriptor.ArchiveSha256,
      Sha256OfFile(Path("varnolt-1.03.tar.gz")));
  // The [Varnolt] section gets no archive digest when another product is signed.
  EXPECT_EQ(update::LoadUpdateDescriptor(Path("updater.txt"), "Varnolt").Descriptor.ArchiveSha256,
            "");
  EXPECT_TRUE(Verifies(publicKey));
}

// One refused signing: the descriptor to sign, a key text replacing the generated key when not
// empty, the text err must contain, and the key file's mode.
struct RefusedSigning {
  const char* Name;
  std::string Descriptor;
  std::string SecretKey;  // empty: a sound key
  const char* Reason;
  unsigned KeyMode = 0600;
};

// kDescriptor with one line changed.
std::string DescriptorWith(const std::string& line, const std::string& replacement) {
  std::string text = kDescriptor;
  return text.replace(text.find(line), line.size(), replacement);
}

void PrintTo(const RefusedSigning& row, std::ostream* out) {
  *out << row.Name;
}

class RefusedSigningTest : public ReleaseToolTest,
                           public ::testing::WithParamInterface<RefusedSigning> {};

TEST_P(RefusedSigningTest, LeavesTheDescriptionAsItWas) {
  MakeKey();
  if (!GetParam().SecretKey.empty()) {
    fs::remove(Path("secret.key"));
    WriteFileText(Path("secret.key"), GetParam().SecretKey);
  }
  // The mode is applied to every key; the default 0600 passes the owner check, so only the rows
  // that set other modes fail on it.
  fs::permissions(Path("secret.key"), static_cast<fs::perms>(GetParam().KeyMode));
  WriteFileText(Path("updater.txt"), GetParam().Descriptor);

  EXPECT_EQ(SignRelease(), kExitFailed);
  // The error output is one line.
  EXPECT_EQ(Count(err.str(), "\n"), 1) << err.str();  // one line says why

  EXPECT_EQ(ReadFileText(Path("updater.txt")), GetParam().Descriptor);
  EXPECT_FALSE(fs::exists(Path("updater.txt.sig")));
  EXPECT_NE(err.str().find(GetParam().Reason), std::string::npos) << err.str();
  // No temporary or partial file may remain: the folder holds just the four files it started with.
  EXPECT_EQ(folder.EntryNames(), (std::vector<std::string>{"secret.key", "updater.txt",
                                                           "varnolt-1.03.tar.gz", "zsetup"}));
}

// SizeDiffers claims 14 bytes while "archive bytes" holds 13; the mode rows set one group or other
// bit beyond 0600. The last argument names each case after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSigningTest,
    ::testing::Values(
        RefusedSigning{"NoStub", "[Varnolt]\nVersion=1.03\nModified=20250101\nLocation=x\n", "",
                       "names no setup program"},
        RefusedSigning{"NoProductSection", "[Settings]\nStub=http://h/zsetup\n", "",
                       "no complete section [Varnolt]"},
        RefusedSigning{"NoLocation", "[Settings]\nStub=s\n[Varnolt]\nVersion=1\nModified=2\n", "",
                       "no complete section [Varnolt]"},
        RefusedSigning{"NotAKey", kDescriptor, "not base64 at all\n", "holds no secret key"},
        RefusedSigning{"DamagedKey", kDescriptor, std::string(86, 'A') + "==\n",
                       "damaged secret key"},
        RefusedSigning{"KeyReadableByItsGroup", kDescriptor, "",
                       "can be read or written by other users (mode 0640)", 0640},
        RefusedSigning{"KeyWritableByOthers", kDescriptor, "",
                       "can be read or written by other users (mode 0602)", 0602},
        RefusedSigning{"StubNamesAnotherFile",
                       DescriptorWith("Stub=http://updates.example/zsetup",
                                      "Stub=http://updates.example/zsetup-1.02"),
                       "",
                       "Stub names \"zsetup-1.02\", but the setup program signed is \"zsetup\""},
        RefusedSigning{"LocationNamesAnotherFile",
                       DescriptorWith("varnolt-1.03.tar.gz\n", "varnolt-1.03.zip\n"), "",
                       "Location names \"varnolt-1.03.zip\", but the archive signed is "
                       "\"varnolt-1.03.tar.gz\""},
        RefusedSigning{"SizeDiffers",
                       DescriptorWith("Modified=20250101\n", "Modified=20250101\nSize=14\n"), "",
                       "Size is 14, but the archive signed holds 13 bytes"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Symlinks to a victim file sit at the names the tool writes its new files under, one of them
// built from this process's id. Signing must still succeed without writing through them.
TEST_F(ReleaseToolTest, LinksPlantedAtTheNewFilesNamesAreNeverWrittenThrough) {
  MakeKey();
  WriteFileText(Path("victim"), "victim");
  for (const std::string& name : {std::string("updater.txt.new-digests"),
                                  "updater.txt.sig.new-" + std::to_string(getpid()) + "-0"}) {
    fs::create_symlink(Path("victim"), Path(name));
  }

  ASSERT_EQ(SignRelease(), kExitDone) << err.str();

  EXPECT_EQ(ReadFileText(Path("victim")), "victim");
  EXPECT_FALSE(fs::is_symlink(Path("updater.txt.sig")));
  // Both results are regular files, not the planted links.
  EXPECT_FALSE(fs::is_symlink(Path("updater.txt")));
}

TEST_F(ReleaseToolTest, WrongArgumentsShowTheUsage) {
  // No arguments, keygen without a path, sign with three paths instead of four, --product without
  // a name, and an unknown command.
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"keygen"},
                                             {"sign", "a", "b", "c"},
                                             {"sign", "a", "b", "c", "d", "--product"},
                                             {"publish"}}) {
    EXPECT_EQ(Tool(arguments), kExitUsage);
    EXPECT_NE(err.str().find("usage: varnolt-release keygen"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnolt::release
