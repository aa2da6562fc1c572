// The update check before the wizard's dialog: fetching, verifying and reading the update
// description from a local server.

#include "update/update_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "update/texts.h"
#include "update/verification.h"
#include "update_fixture.h"
#include "varnolt/product.h"

namespace varnolt::update {
namespace {

using testing::ReleaseFiles;
using testing::UpdateFixture;
using varnolt::testing::ReadFileText;
using varnolt::testing::WriteFileText;

TEST(UpdateCheckTest, ASignedDescriptionFillsTheJobAndStaysAsTheLocalCopy) {
  UpdateFixture fixture;
  ReleaseFiles files;
  files.Critical = 1;
  files.Size = 2048 * 1024;
  fixture.Publish(files);
  bool critical = false;
  ASSERT_EQ(CheckForUpdate(fixture.job, fixture.Server(), critical), CheckOutcome::Loaded);
  EXPECT_TRUE(critical);
  EXPECT_EQ(fixture.job.SetupAddress, "http://127.0.0.1/zsetup");
  EXPECT_EQ(fixture.job.ArchiveAddress, "http://127.0.0.1/varnolt-1.03.tar.gz");
  EXPECT_EQ(fixture.job.Version, "1.03");
  EXPECT_EQ(fixture.job.Modified, "20050315");
  EXPECT_EQ(fixture.job.ArchiveSize, 2048 * 1024);
  EXPECT_EQ(fixture.job.SetupSha256, Sha256Hex(files.SetupBytes));
  EXPECT_EQ(fixture.job.ArchiveSha256, Sha256Hex(files.ArchiveBytes));
  EXPECT_EQ(fixture.job.DescriptorPath, fixture.app / "updater1.tmpdat");
  EXPECT_EQ(ReadFileText(fixture.job.DescriptorPath),
            ReadFileText(fixture.releaseFolder / "updater.txt"));
}

struct RefusalCase {
  const char* Name;
  // Changes the published release after it was signed.
  std::function<void(UpdateFixture&)> Tamper;
  CheckOutcome Outcome;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) {
  *out << refusal.Name;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Each refusal ends the check with its outcome and leaves no local copy behind.
TEST_P(RefusalTest, EndsTheCheckAndDeletesTheLocalCopy) {
  UpdateFixture fixture;
  fixture.Publish(ReleaseFiles{});
  GetParam().Tamper(fixture);
  EXPECT_EQ(fixture.Check(), GetParam().Outcome);
  EXPECT_EQ(fixture.app.EntryNames(), std::vector<std::string>{});
}

void ReplaceDescriptor(UpdateFixture& fixture, const std::string& text, bool sign) {
  WriteFileText(fixture.releaseFolder.Path() / "updater.txt", text);
  if (sign) {
    testing::SignDescriptor(fixture.releaseFolder.Path(), fixture.key);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"NoDescriptor",
                    [](UpdateFixture& f) {
                      std::filesystem::remove(f.releaseFolder.Path() / "updater.txt");
                    },
                    CheckOutcome::DescriptorNotFound},
        RefusalCase{"NoSignature",
                    [](UpdateFixture& f) {
                      std::filesystem::remove(f.releaseFolder.Path() / "updater.txt.sig");
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"SignatureNotBase64",
                    [](UpdateFixture& f) {
                      WriteFileText(f.releaseFolder.Path() / "updater.txt.sig", "not a signature");
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"SignedWithAnotherKey",
                    [](UpdateFixture& f) {
                      testing::SignDescriptor(f.releaseFolder.Path(), testing::SigningKey());
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"ChangedAfterSigning",
                    [](UpdateFixture& f) {
                      std::string text = ReadFileText(f.releaseFolder.Path() / "updater.txt");
                      text.replace(text.find("1.03"), 4, "9.99");
                      ReplaceDescriptor(f, text, false);
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"LineAppendedAfterSigning",
                    [](UpdateFixture& f) {
                      ReplaceDescriptor(f,
                                        ReadFileText(f.releaseFolder.Path() / "updater.txt") +
                                            "Update1=RUN x\r\n",
                                        false);
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"SignedWithoutSetupDigest",
                    [](UpdateFixture& f) {
                      ReplaceDescriptor(
                          f,
                          "[Settings]\nStub=http://127.0.0.1/zsetup\n[Varnolt]\n"
                          "Version=1.03\nModified=20050315\nLocation=http://127.0.0.1/a\n"
                          "Sha256=" +
                              std::string(64, 'a') + "\n",
                          true);
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"SignedWithAMalformedArchiveDigest",
                    [](UpdateFixture& f) {
                      ReplaceDescriptor(f,
                                        "[Settings]\nStub=http://127.0.0.1/zsetup\nStubSha256=" +
                                            std::string(64, 'a') +
                                            "\n[Varnolt]\nVersion=1.03\nModified=20050315\n"
                                            "Location=http://127.0.0.1/a\nSha256=abc\n",
                                        true);
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{
            "SignedWithoutStub",
            [](UpdateFixture& f) { ReplaceDescriptor(f, "[Varnolt]\nVersion=1.03\n", true); },
            CheckOutcome::SetupProgramNotListed},
        RefusalCase{"SignedWithoutProduct",
                    [](UpdateFixture& f) {
                      ReplaceDescriptor(f, "[Settings]\nStub=http://127.0.0.1/zsetup\n", true);
                    },
                    CheckOutcome::ProductNotListed}),
    [](const ::testing::TestParamInfo<RefusalCase>& caseInfo) { return caseInfo.param.Name; });

TEST(UpdateCheckTest, AnEmptyPublicKeyAcceptsNothing) {
  UpdateFixture fixture;
  fixture.Publish(ReleaseFiles{});
  bool critical = false;
  EXPECT_EQ(CheckForUpdate(fixture.job, {testing::kHost, ""}, critical), CheckOutcome::NotVerified);
}

TEST(UpdateServerTest, SettingsFileOverridesTheBuiltInServerAndKey) {
  varnolt::testing::TemporaryFolder folder;
  const std::string settings = folder / "Varnolt.ini";
  const UpdateServer builtIn = ReadUpdateServer(settings);
  EXPECT_EQ(builtIn.Host, kUpdateServerHost);
  EXPECT_EQ(builtIn.PublicKey, kUpdatePublicKey);
  WriteFileText(settings,
                "[Settings]\nLastWave=x\n[update]\nServer = mirror.example \n"
                "PublicKey=\"abcd\"\n");
  const UpdateServer mirror = ReadUpdateServer(settings);
  EXPECT_EQ(mirror.Host, "mirror.example");
  EXPECT_EQ(mirror.PublicKey, "abcd");
}

TEST(UpdateCheckTest, OutcomeTexts) {
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::DescriptorNotFound),
               "Could not locate the setup script on server. Try again later.");
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::NotVerified),
               "The update information on the server could not be verified. Try again later.");
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::SetupProgramNotListed),
               "Could not locate 'zsetup' on server. Try again later.");
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::ProductNotListed),
               "Could not find any update information on this product. It may be unsupported.");
}

}  // namespace
}  // namespace varnolt::update
