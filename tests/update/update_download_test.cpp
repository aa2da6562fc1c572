// The download thread against a signed release on a local server: the script trailer, the
// closing texts, every failure and what each leaves behind.

#include "update/update_download.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "update/update_constants.h"
#include "update/verification.h"
#include "update_fixture.h"

namespace varnolt::update {
namespace {

using testing::ReleaseFiles;
using testing::UpdateFixture;
using varnolt::testing::ReadFileText;
using varnolt::testing::WriteFileText;

constexpr char kSmallestTrailer[] = "534C45455020330D0A52454D4F5645534554555000000028";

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

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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

  // After a failure: the error, Status 0, and nothing left but the local copy (and what
  // stood in the folder before).
  void ExpectFailed(const std::string& error, std::vector<std::string> before = {}) {
    EXPECT_EQ(fixture.job.Status, 0);
    EXPECT_EQ(fixture.events.Error, error);
    ASSERT_FALSE(fixture.events.Events.empty());
    EXPECT_EQ(fixture.events.Events.back(), "finished 0");
    before.emplace_back("updater1.tmpdat");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(fixture.app.EntryNames(), before);
  }

  UpdateFixture fixture;
};

TEST_F(UpdateDownloadTest, TheSmallestScriptIsAppendedByteForByte) {
  ReleaseFiles files;
  ASSERT_EQ(Run(files, false), kDownloadedRestartLater);
  const UpdateJob& job = fixture.job;
  EXPECT_EQ(job.SetupPath, fixture.app / "zsetup");
  EXPECT_EQ(ReadFileText(job.SetupPath), files.SetupBytes + kSmallestTrailer);
  EXPECT_EQ(ReadFileText(job.ArchivePath), files.ArchiveBytes);
  const std::vector<std::string> folders = TemporaryFolders();
  ASSERT_EQ(folders.size(), 1U);
  EXPECT_EQ(job.ArchivePath, fixture.app / (folders[0] + "/varnolt-1.03.tar.gz"));
  // The job's own folder: STP and 16 random hex digits, for its owner only, holding the
  // archive alone once the setup program has been placed.
  EXPECT_EQ(folders[0].size(), 19U);
  EXPECT_EQ(folders[0].find_first_not_of("0123456789ABCDEF", 3), std::string::npos);
  EXPECT_EQ(std::filesystem::status(fixture.app / folders[0]).permissions(),
            std::filesystem::perms::owner_all);
  EXPECT_EQ(NamesIn(fixture.app / folders[0]), std::vector<std::string>{"varnolt-1.03.tar.gz"});

  const testing::RecordingEvents& events = fixture.events;
  EXPECT_EQ(events.Error, "");
  const std::vector<std::string> expectedEvents = {
      "begins " + std::to_string(files.SetupBytes.size()),
      "begins " + std::to_string(files.ArchiveBytes.size()), "finished 1"};
  EXPECT_EQ(events.Events, expectedEvents);
  // The progress display's final line shows the complete count (header included).
  ASSERT_FALSE(events.ProgressLines.empty());
  EXPECT_TRUE(events.ProgressLines.back().starts_with("Downloading, varnolt-1.03.tar.gz, 19 kb"));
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
  EXPECT_EQ(fixture.events.Events.back(), "finished 2");
}

// The script comes from the description as it was verified: what lies in the local copy
// afterwards (another copy, or someone else, may write there) changes nothing.
TEST_F(UpdateDownloadTest, TheScriptComesFromTheVerifiedBytesNotTheLocalCopy) {
  ReleaseFiles files;
  files.UpdateLines = {"DELETE \"{APPDIR}/old.txt\""};
  fixture.Publish(files);
  ASSERT_EQ(fixture.Check(), CheckOutcome::Loaded);
  WriteFileText(fixture.job.DescriptorPath,
                "[Settings]\nStub=x\n[Varnolt]\nUpdate1=RUN \"/tmp/evil\"\nUpdate2=DELETE x\n");
  ASSERT_EQ(UpdateDownloadThread(&fixture.job), kDownloadedRestartLater);
  EXPECT_EQ(ScriptFromTrailer(ReadFileText(fixture.job.SetupPath)),
            "SLEEP 3\r\nDELETE \"" + fixture.job.ApplicationFolder + "/old.txt\"\r\nREMOVESETUP");
}

TEST_F(UpdateDownloadTest, AnArchiveTheServerDoesNotHaveEndsAtOnceAndCreatesNothing) {
  fixture.Publish(ReleaseFiles{});
  ASSERT_EQ(fixture.Check(), CheckOutcome::Loaded);
  std::filesystem::remove(fixture.releaseFolder.Path() / "varnolt-1.03.tar.gz");
  EXPECT_EQ(UpdateDownloadThread(&fixture.job), 0);
  ExpectFailed("Error: Archive could not be located on server.");
  EXPECT_EQ(fixture.job.SetupPath, "");
  EXPECT_EQ(fixture.events.Events, std::vector<std::string>{"finished 0"});  // nothing fetched
}

// Each failure of a download: its error text, and every file it made is gone again, while
// what stood in the application folder before stays as it was.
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

TEST_P(DownloadFailureTest, ReportsItAndRemovesOnlyWhatItMade) {
  ReleaseFiles files;
  files.SetupBytes = std::string(100000, 's');
  fixture.Publish(files);
  ASSERT_EQ(fixture.Check(), CheckOutcome::Loaded);
  WriteFileText(fixture.app / "varnolt", "the program");
  GetParam().Break(fixture);
  EXPECT_EQ(UpdateDownloadThread(&fixture.job), 0);
  ExpectFailed(GetParam().Error, {"varnolt"});
  EXPECT_EQ(ReadFileText(fixture.app / "varnolt"), "the program");
}

void ServeSetupAs(UpdateFixture& f, const std::string& name, const std::string& bytes) {
  WriteFileText(f.releaseFolder.Path() / name, bytes);
  f.job.SetupAddress = "http://127.0.0.1/" + name;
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
        FailureCase{"ArchiveLargerThanItsSignedSize",
                    [](UpdateFixture& f) { f.job.ArchiveSize = 1000; },
                    "Error: Could not download update archive."},
        // A signed Stub may name a file that exists: a tampered download of that name is
        // refused in the job's own folder, and a genuine one is never moved over it.
        FailureCase{"TamperedSetupNamedLikeTheProgram",
                    [](UpdateFixture& f) { ServeSetupAs(f, "varnolt", "tampered"); },
                    "Error: Downloaded update failed verification."},
        FailureCase{"GenuineSetupNamedLikeTheProgram",
                    [](UpdateFixture& f) { ServeSetupAs(f, "varnolt", f.release.SetupBytes); },
                    "Error: The program's folder already holds a file named varnolt."},
        FailureCase{"WizardClosed", [](UpdateFixture& f) { f.events.Exists = false; },
                    "Error: Could not download setup executable."}),
    [](const ::testing::TestParamInfo<FailureCase>& caseInfo) { return caseInfo.param.Name; });

// A Cancel that comes as the last byte of the archive arrives: nothing is placed or kept.
TEST_F(UpdateDownloadTest, ACancelAsTheLastByteArrivesPlacesNothing) {
  ReleaseFiles files;
  fixture.Publish(files);
  ASSERT_EQ(fixture.Check(), CheckOutcome::Loaded);
  const std::uint32_t archiveBytes = static_cast<std::uint32_t>(files.ArchiveBytes.size());
  fixture.events.OnProgress = [&](std::uint32_t received) {
    if (received > archiveBytes) {  // the header is counted too: only the archive's end
      fixture.cancel.store(true);
    }
  };
  EXPECT_EQ(UpdateDownloadThread(&fixture.job), 0);
  EXPECT_TRUE(fixture.cancel.load());
  EXPECT_EQ(fixture.events.Events.back(), "finished 0");
  EXPECT_EQ(fixture.app.EntryNames(), std::vector<std::string>{"updater1.tmpdat"});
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
