// The download thread against a signed release on a local server: the script trailer, the
// closing texts, every failure and what each leaves behind.

#include "update/update_download.h"

#include <gtest/gtest.h>

#include "update/update_constants.h"
#include "update/verification.h"
#include "update_fixture.h"

namespace varnolt::update {
namespace {

using testing::RecordingWizardView;
using testing::ReleaseFiles;
using testing::UpdateFixture;
using varnolt::testing::ReadFileText;
using varnolt::testing::WriteFileText;

constexpr char kSmallestTrailer[] = "534C45455020330D0A52454D4F5645534554555000000028";
constexpr char kRestartLaterMessage[] =
    "Completed downloading update package. \r\n\r\nYou must exit and restart the application "
    "for the changes to take effect.";
constexpr char kFailureMessage[] =
    "The software could not be updated at this time. The server may be down or inaccessible "
    "from this computer. If you want to update this software manually, please visit our web "
    "site at http://";

// Decodes the script from the end of a setup program, as the setup program does.
std::string ScriptFromTrailer(const std::string& file) {
  const std::size_t count = std::stoul(file.substr(file.size() - 8), nullptr, 16);
  const std::string hex = file.substr(file.size() - 8 - count, count);
  std::string script;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    script += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return script;
}

class UpdateDownloadTest : public ::testing::Test {
 protected:
  // Publishes the release, checks it as the wizard does and runs the download.
  UpdateStatus Run(const ReleaseFiles& files, bool restart) {
    fixture.Publish(files);
    EXPECT_EQ(fixture.Check(), CheckOutcome::Loaded);
    fixture.job.RestartAfterCompletion = restart;
    fixture.job.DownloadStarted = true;
    return UpdateDownloadThread(&fixture.job);
  }

  std::vector<std::string> TemporaryFolders() const {
    std::vector<std::string> names;
    for (const std::string& name : fixture.app.EntryNames()) {
      if (name.starts_with("STP")) {
        names.push_back(name);
      }
    }
    return names;
  }

  // After a failure: the closing texts, nothing pending, nothing left but the local copy.
  void ExpectFailed(const char* error) {
    EXPECT_EQ(fixture.job.Status, 0);
    EXPECT_EQ(fixture.view.TextOf(Id(WizardControl::Details)), error);
    EXPECT_TRUE(fixture.view.TextOf(Id(WizardControl::Message)).starts_with(kFailureMessage));
    EXPECT_TRUE(fixture.view.TextOf(Id(WizardControl::Message)).ends_with("/."));
    EXPECT_EQ(fixture.view.TextOf(Id(WizardControl::Cancel)), "&Close");
    EXPECT_EQ(fixture.pending.Path, "");
    EXPECT_EQ(fixture.app.EntryNames(), std::vector<std::string>{"updater1.tmpdat"});
  }

  UpdateFixture fixture;
};

TEST_F(UpdateDownloadTest, TheSmallestScriptIsAppendedByteForByte) {
  ReleaseFiles files;
  ASSERT_EQ(Run(files, false), kDownloadedRestartLater);
  const UpdateJob& job = fixture.job;
  EXPECT_EQ(job.SetupPath, fixture.app / "zsetup");
  EXPECT_EQ(ReadFileText(job.SetupPath), files.SetupBytes + kSmallestTrailer);
  EXPECT_EQ(fixture.pending.Path, job.SetupPath);
  EXPECT_EQ(ReadFileText(job.ArchivePath), files.ArchiveBytes);
  const std::vector<std::string> folders = TemporaryFolders();
  ASSERT_EQ(folders.size(), 1U);
  EXPECT_EQ(job.ArchivePath, fixture.app / (folders[0] + "/varnolt-1.03.tar.gz"));
  EXPECT_EQ(folders[0].size(), 7U);  // STP and four hex digits
  EXPECT_EQ(folders[0].find_first_not_of("0123456789ABCDEF", 3), std::string::npos);

  const RecordingWizardView& view = fixture.view;
  EXPECT_EQ(view.TextOf(Id(WizardControl::Message)), kRestartLaterMessage);
  EXPECT_EQ(view.TextOf(Id(WizardControl::Details)), "");
  EXPECT_EQ(view.Texts.front(), std::make_pair(Id(WizardControl::Message),
                                               std::string("Connecting to our remote server and "
                                                           "downloading updates, please wait...")));
  EXPECT_EQ(view.Texts[1],
            std::make_pair(Id(WizardControl::Details), std::string("Initializing download...")));
  const std::vector<std::string> expectedEvents = {
      "disable 103",
      "hide 1",
      "show 104",
      "range " + std::to_string(files.SetupBytes.size()),
      "range " + std::to_string(files.ArchiveBytes.size()),
      "hide 104",
      "default 2"};
  EXPECT_EQ(view.Events, expectedEvents);
  // The progress display's final line shows the complete count (header included).
  ASSERT_FALSE(view.ProgressLines.empty());
  EXPECT_TRUE(view.ProgressLines.back().starts_with("Downloading, varnolt-1.03.tar.gz, 19 kb"));
}

TEST_F(UpdateDownloadTest, RestartAddsTheRunLineAndPlaceholdersAreReplaced) {
  ReleaseFiles files;
  files.UpdateLines = {"EXTRACT \"{TEMP}/varnolt-1.03.tar.gz\" \"{APPDIR}\" {TEMP}",
                       "DELETE \"{temp}/x\"", std::string(3000, 'L')};
  ASSERT_EQ(Run(files, true), kDownloadedCloseNow);
  const UpdateJob& job = fixture.job;
  const std::string setup = ReadFileText(job.SetupPath);
  const std::string script = ScriptFromTrailer(setup);
  EXPECT_EQ(script, "SLEEP 3\r\nEXTRACT \"" + job.TemporaryFolder + "/varnolt-1.03.tar.gz\" \"" +
                        job.ApplicationFolder + "\" " + job.TemporaryFolder +
                        "\r\nDELETE \"{temp}/x\"\r\n" + std::string(2047, 'L') + "\r\nRUN \"" +
                        job.ExecutablePath + "\"\r\nREMOVESETUP");
  EXPECT_EQ(setup.size(), files.SetupBytes.size() + 2 * script.size() + 8);
  EXPECT_EQ(fixture.view.TextOf(Id(WizardControl::Message)),
            "Completed downloading update package. \r\n\r\nThis application will now be "
            "restarted to complete setup.");
}

TEST_F(UpdateDownloadTest, AnArchiveTheServerDoesNotHaveEndsAtOnceAndCreatesNothing) {
  fixture.Publish(ReleaseFiles{});
  ASSERT_EQ(fixture.Check(), CheckOutcome::Loaded);
  std::filesystem::remove(fixture.releaseFolder.Path() / "varnolt-1.03.tar.gz");
  EXPECT_EQ(UpdateDownloadThread(&fixture.job), 0);
  ExpectFailed("Error: Archive could not be located on server.");
  EXPECT_EQ(fixture.job.SetupPath, "");
  // No range was ever set: nothing was fetched.
  EXPECT_EQ(fixture.view.Events, (std::vector<std::string>{"disable 103", "hide 1", "show 104",
                                                           "hide 104", "default 2"}));
}

// Each failure of a download: its error text, and every file it made is gone again.
struct FailureCase {
  const char* Name;
  std::function<void(UpdateFixture&)> Break;  // after the check, before the download
  const char* Error;
};

void PrintTo(const FailureCase& failure, std::ostream* out) {
  *out << failure.Name;
}

class DownloadFailureTest : public UpdateDownloadTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, ReportsItAndLeavesNothingBehind) {
  ReleaseFiles files;
  files.SetupBytes = std::string(100000, 's');
  fixture.Publish(files);
  ASSERT_EQ(fixture.Check(), CheckOutcome::Loaded);
  GetParam().Break(fixture);
  EXPECT_EQ(UpdateDownloadThread(&fixture.job), 0);
  ExpectFailed(GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DownloadFailureTest,
    ::testing::Values(
        FailureCase{
            "SetupMissing",
            [](UpdateFixture& f) { std::filesystem::remove(f.releaseFolder.Path() / "zsetup"); },
            "Error: Could not download setup executable."},
        FailureCase{"ArchiveAddressEndsInSlash",
                    [](UpdateFixture& f) { f.job.ArchiveAddress = "http://127.0.0.1/"; },
                    "Error: Could not download update archive."},
        FailureCase{"SetupChangedOnTheServer",
                    [](UpdateFixture& f) {
                      WriteFileText(f.releaseFolder.Path() / "zsetup", std::string(100000, 'x'));
                    },
                    "Error: Downloaded update failed verification."},
        FailureCase{"ArchiveChangedOnTheServer",
                    [](UpdateFixture& f) {
                      std::string bytes = f.release.ArchiveBytes;
                      bytes.back() = 'b';
                      WriteFileText(f.releaseFolder.Path() / "varnolt-1.03.tar.gz", bytes);
                    },
                    "Error: Downloaded update failed verification."},
        FailureCase{"WizardClosed", [](UpdateFixture& f) { f.view.Exists = false; },
                    "Error: Could not download setup executable."}),
    [](const ::testing::TestParamInfo<FailureCase>& caseInfo) { return caseInfo.param.Name; });

TEST_F(UpdateDownloadTest, AFailedDownloadKeepsAFileThatStoodAtTheSetupPath) {
  fixture.Publish(ReleaseFiles{});
  ASSERT_EQ(fixture.Check(), CheckOutcome::Loaded);
  std::filesystem::remove(fixture.releaseFolder.Path() / "zsetup");
  WriteFileText(fixture.app.Path() / "zsetup", "the user's own file");
  EXPECT_EQ(UpdateDownloadThread(&fixture.job), 0);
  EXPECT_EQ(ReadFileText(fixture.app.Path() / "zsetup"), "the user's own file");
  EXPECT_TRUE(TemporaryFolders().empty());
}

TEST(TemporaryFolderTest, OnlyANamedFolderDirectlyInsideTheApplicationFolderQualifies) {
  struct Case {
    const char* Folder;
    const char* ApplicationFolder;
    bool Qualifies;
  };
  for (const Case c :
       {Case{"/opt/varnolt/STP1A2B", "/opt/varnolt", true},
        Case{"/opt/varnolt", "/opt/varnolt", false}, Case{"/opt/varnolt/", "/opt/varnolt", false},
        Case{"", "/opt/varnolt", false}, Case{"/opt/varnolt/STP1/sub", "/opt/varnolt", false},
        Case{"/opt/varnolt/..", "/opt/varnolt", false},
        Case{"/opt/varnoltSTP1", "/opt/varnolt", false},
        Case{"/opt/other/STP1", "/opt/varnolt", false}, Case{"/STP1", "", false}}) {
    EXPECT_EQ(IsTemporaryFolderOf(c.Folder, c.ApplicationFolder), c.Qualifies) << c.Folder;
  }
}

}  // namespace
}  // namespace varnolt::update
