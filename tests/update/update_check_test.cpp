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
  // The default release with Critical=1 and a Size line loads, and the Critical value comes back
  // through the out parameter.
  ASSERT_EQ(CheckForUpdate(fixture.job, fixture.Server(), critical), CheckOutcome::Loaded);
  EXPECT_TRUE(critical);
  EXPECT_EQ(fixture.job.SetupAddress, "http://127.0.0.1/zsetup");
  EXPECT_EQ(fixture.job.ArchiveAddress, "http://127.0.0.1/varnolt-1.03.tar.gz");
  EXPECT_EQ(fixture.job.Version, "1.03");
  EXPECT_EQ(fixture.job.Modified, "20050315");
  // The Size line is read as bytes: 2048 * 1024.
  EXPECT_EQ(fixture.job.ArchiveSize, 2048 * 1024);
  EXPECT_EQ(fixture.job.SetupSha256, Sha256Hex(files.SetupBytes));
  EXPECT_EQ(fixture.job.ArchiveSha256, Sha256Hex(files.ArchiveBytes));
  // The verified descriptor stays in the app folder as updater1.tmpdat, byte for byte the
  // published one.
  EXPECT_EQ(fixture.job.DescriptorPath, fixture.app / "updater1.tmpdat");
  EXPECT_EQ(ReadFileText(fixture.job.DescriptorPath),
            ReadFileText(fixture.releaseFolder / "updater.txt"));
}

// One way to spoil a published release, paired with the outcome the check must give for it.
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

// Each refusal ends the check with its outcome and writes nothing: a local copy that
// stood there (another job's) stays exactly as it was.
TEST_P(RefusalTest, EndsTheCheckAndWritesNothing) {
  UpdateFixture fixture;
  fixture.Publish(ReleaseFiles{});
  GetParam().Tamper(fixture);
  // A file already at the local copy's path checks that a refusal neither overwrites nor removes
  // it.
  WriteFileText(fixture.job.DescriptorPath, "another job's copy");
  EXPECT_EQ(fixture.Check(), GetParam().Outcome);
  // Nothing else may appear in the app folder.
  EXPECT_EQ(fixture.app.EntryNames(), std::vector<std::string>{"updater1.tmpdat"});
  EXPECT_EQ(ReadFileText(fixture.job.DescriptorPath), "another job's copy");
  // The job must not claim to have written a copy either.
  EXPECT_FALSE(fixture.job.DescriptorWritten);
}

// Writes new descriptor text; sign=false keeps the old signature, which then no longer matches.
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
        RefusalCase{"DescriptorOverOneMebibyte",
                    [](UpdateFixture& f) {
                      // Re-signed, so only the size over 1 MiB causes the refusal, reported as a
                      // missing descriptor.
                      ReplaceDescriptor(f,
                                        ReadFileText(f.releaseFolder.Path() / "updater.txt") +
                                            "; " + std::string(1024 * 1024, 'x') + "\n",
                                        true);
                    },
                    CheckOutcome::DescriptorNotFound},
        RefusalCase{"SignatureOverItsCap",
                    [](UpdateFixture& f) {
                      // 1000 newlines after a valid signature push the .sig file past its cap
                      // while the signature itself is unchanged.
                      WriteFileText(f.releaseFolder.Path() / "updater.txt.sig",
                                    ReadFileText(f.releaseFolder.Path() / "updater.txt.sig") +
                                        std::string(1000, '\n'));
                    },
                    CheckOutcome::NotVerified},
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
                      // A valid signature from a fresh key that is not the fixture's.
                      testing::SignDescriptor(f.releaseFolder.Path(), testing::SigningKey());
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"ChangedAfterSigning",
                    [](UpdateFixture& f) {
                      std::string text = ReadFileText(f.releaseFolder.Path() / "updater.txt");
                      // Changes the first 1.03 in the text to 9.99 without re-signing.
                      text.replace(text.find("1.03"), 4, "9.99");
                      ReplaceDescriptor(f, text, false);
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"LineAppendedAfterSigning",
                    [](UpdateFixture& f) {
                      // A single appended line is enough to break the signature.
                      ReplaceDescriptor(f,
                                        ReadFileText(f.releaseFolder.Path() / "updater.txt") +
                                            "Update1=RUN x\r\n",
                                        false);
                    },
                    CheckOutcome::NotVerified},
        RefusalCase{"SignedWithoutSetupDigest",
                    [](UpdateFixture& f) {
                      // Signed with the right key yet refused: without StubSha256 the descriptor
                      // does not pass verification.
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
                      // Sha256=abc is not a 64-digit digest, so even a signed descriptor is
                      // refused.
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
                      // Signed, with a setup line but no [Varnolt] section.
                      ReplaceDescriptor(f, "[Settings]\nStub=http://127.0.0.1/zsetup\n", true);
                    },
                    CheckOutcome::ProductNotListed}),
    [](const ::testing::TestParamInfo<RefusalCase>& caseInfo) { return caseInfo.param.Name; });

// The worker's check reports one event: the offer, or the outcome; a Cancel that came
// while it ran wins, and the copy it wrote is gone again.
TEST(UpdateCheckTest, TheWorkersCheckReportsOneEventAndACancelWins) {
  UpdateFixture fixture;
  ReleaseFiles files;
  files.Critical = 1;
  files.Size = 4096;
  fixture.Publish(files);
  // Runs the check as the worker does; reported events land in fixture.events.
  RunUpdateCheck(fixture.job, fixture.Server());
  EXPECT_EQ(fixture.events.Events, std::vector<std::string>{"offered"});
  ASSERT_TRUE(fixture.events.Offer.has_value());
  EXPECT_EQ(fixture.events.Offer->Version, "1.03");
  EXPECT_EQ(fixture.events.Offer->Modified, "20050315");
  EXPECT_EQ(fixture.events.Offer->Size, 4096);
  EXPECT_TRUE(fixture.events.Offer->Critical);
  EXPECT_TRUE(fixture.events.Offer->Newer);

  UpdateFixture cancelled;
  cancelled.Publish(files);
  // Cancel is set before the check starts, so it runs with the cancel already pending.
  cancelled.cancel.store(true);
  RunUpdateCheck(cancelled.job, cancelled.Server());
  // The only event is the Cancelled outcome, given as its integer value.
  EXPECT_EQ(cancelled.events.Events,
            std::vector<std::string>{"checked " +
                                     std::to_string(static_cast<int>(CheckOutcome::Cancelled))});
  // The descriptor copy written along the way is removed, leaving the app folder empty.
  EXPECT_EQ(cancelled.app.EntryNames(), std::vector<std::string>{});
}

TEST(UpdateCheckTest, AnEmptyPublicKeyAcceptsNothing) {
  UpdateFixture fixture;
  fixture.Publish(ReleaseFiles{});
  bool critical = false;
  // The release is properly signed, but an empty key verifies nothing.
  EXPECT_EQ(CheckForUpdate(fixture.job, {testing::kHost, ""}, critical), CheckOutcome::NotVerified);
}

// A connection that this computer refuses to open (here to the broadcast address, which
// sends nothing) is no fault of the server, and is not reported as one.
TEST(UpdateCheckTest, NoConnectionFromThisComputerIsNotAServerFault) {
  UpdateFixture fixture;
  fixture.Publish(ReleaseFiles{});
  // Every name resolves to the address 0xFFFFFFFF, to which this computer opens no connection.
  fixture.job.Fetch.Resolve = [](const std::string&) -> std::optional<std::uint32_t> {
    return 0xFFFFFFFFu;
  };
  EXPECT_EQ(fixture.Check(), CheckOutcome::NoConnection);
  // Nothing is written when no connection was made.
  EXPECT_EQ(fixture.app.EntryNames(), std::vector<std::string>{});
  // NoConnection shares the general update-failed text, whose first sentence says the server may
  // be down or out of reach.
  EXPECT_EQ(std::string(CheckOutcomeText(CheckOutcome::NoConnection)), UpdateFailedText());
  EXPECT_EQ(UpdateFailedText().rfind("The software could not be updated at this time. The server "
                                     "may be down or inaccessible from this computer. ",
                                     0),
            0U);
}

TEST(UpdateServerTest, SettingsFileOverridesTheBuiltInServerAndKey) {
  varnolt::testing::TemporaryFolder folder;
  const std::string settings = folder / "Varnolt.ini";
  // With no settings file yet, the built-in host and key are used.
  const UpdateServer builtIn = ReadUpdateServer(settings);
  EXPECT_EQ(builtIn.Host, kUpdateServerHost);
  EXPECT_EQ(builtIn.PublicKey, kUpdatePublicKey);
  // The [update] section supplies both values; the spaces around the host and the quotes around
  // the key are dropped, and the [Settings] entry beside it does not interfere.
  WriteFileText(settings,
                "[Settings]\nLastWave=x\n[update]\nServer = mirror.example \n"
                "PublicKey=\"abcd\"\n");
  const UpdateServer mirror = ReadUpdateServer(settings);
  EXPECT_EQ(mirror.Host, "mirror.example");
  EXPECT_EQ(mirror.PublicKey, "abcd");
}

// Copies that must not be updated where they run are refused before anything goes online.
TEST(UpdateRefusalTest, InstalledCopiesLongPathsAndUnwritableFoldersAreRefused) {
  varnolt::testing::TemporaryFolder bin;
  varnolt::testing::TemporaryFolder portable;
  struct Case {
    std::string Executable;
    UpdateRefusal Refusal;
  };
  // A 2100-character folder name makes the path too long.
  const std::string deep = portable.Path().string() + "/" + std::string(2100, 'd') + "/varnolt";
  // bin stands for the package manager's folder, passed as the second argument: an executable
  // there is an installed copy and one elsewhere is updatable; an empty path counts as too long,
  // and a folder that does not exist as not writable.
  for (const Case& c :
       {Case{bin / "varnolt", UpdateRefusal::InstalledCopy},
        Case{portable / "varnolt", UpdateRefusal::None}, Case{deep, UpdateRefusal::PathTooLong},
        Case{"", UpdateRefusal::PathTooLong},
        Case{"/nonexistent-folder/varnolt", UpdateRefusal::FolderNotWritable}}) {
    EXPECT_EQ(WhyNotUpdatable(c.Executable, bin.Path().string()), c.Refusal) << c.Executable;
  }
  // The refusal texts put the product name into fixed sentences.
  EXPECT_EQ(RefusalText(UpdateRefusal::InstalledCopy, "Varnolt"),
            "This copy of Varnolt was installed by the system's package manager and is updated "
            "by it. Use the package manager to update it.");
  EXPECT_EQ(RefusalText(UpdateRefusal::PathTooLong, "Varnolt"),
            "This copy of Varnolt cannot be updated: the path of its folder is too long. Move it "
            "to a folder with a shorter path and try again.");
  EXPECT_EQ(RefusalText(UpdateRefusal::FolderNotWritable, "Varnolt"),
            "The folder of this copy of Varnolt cannot be written, so it cannot be updated here. "
            "Try again as the user who owns the folder.");
  EXPECT_EQ(UpdateUnderWayText("Varnolt"),
            "Another update of Varnolt in this folder is under way. Try again once it has "
            "finished.");
}

TEST(UpdateCheckTest, OutcomeTexts) {
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::DescriptorNotFound),
               "Could not locate the setup script on server. Try again later.");
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::NotVerified),
               "The update information on the server could not be verified. Try again later.");
  // The setup program's name, zsetup, appears literally in this outcome text.
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::SetupProgramNotListed),
               "Could not locate 'zsetup' on server. Try again later.");
  EXPECT_STREQ(CheckOutcomeText(CheckOutcome::ProductNotListed),
               "Could not find any update information on this product. It may be unsupported.");
}

}  // namespace
}  // namespace varnolt::update
