// The update's record on disk: an update cut short at any point is taken back whole at
// the next start, one that was complete is finished, and taking back twice is harmless.
// A run cut short is stood in for by a journal that goes away without a commit: its
// record stays on disk exactly as a kill leaves it.

#include "setup/update_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_lock.h"
#include "setup/setup_constants.h"
#include "setup/setup_texts.h"
#include "setup/update_recovery.h"
#include "setup/zsetup.h"
#include "tests/setup/setup_test_support.h"
#include "tests/support/temporary_folder.h"
#include "update_script/update_script.h"

namespace varnolt::setup {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileText;
using testing::WriteFileText;

// The log's words for a record, so that a failing check shows what went wrong.
std::string Text(const SetupFailure& failure) {
  return SetupFailureText(failure);
}

std::vector<std::string> Texts(const std::vector<SetupFailure>& failures) {
  std::vector<std::string> texts;
  for (const auto& failure : failures) {
    texts.push_back(SetupFailureText(failure));
  }
  return texts;
}

class UpdateJournalTest : public ::testing::Test {
 protected:
  UpdateJournalTest() {
    fs::create_directories(root.Path() / "app");
    app = fs::canonical(root.Path() / "app");
    fs::create_directories(app / "lib");
    fs::create_directories(app / "data");
    WriteFileText(app / "readme.txt", "old readme");
    WriteFileText(app / "lib/core.so", "old core");
    WriteFileText(app / "data/keep.txt", "keep");
    WriteFileText(root.Path() / "outside.txt", "outside");
  }

  // A new file made the way the update makes one: a recorded temporary name first.
  fs::path NewFile(UpdateJournal& journal, const fs::path& folder, const std::string& text) {
    fs::path path;
    EXPECT_EQ(Text(journal.NewTemporary(folder, kCopyPrefix, path)), "");
    WriteFileText(path, text);
    return path;
  }

  // Every kind of step: a file replaced, a folder deleted, a file deleted and a new one
  // put at its name, a new folder. The journal then goes away without a commit.
  void CutShortUpdate() {
    UpdateJournal journal(app);
    const fs::path core = NewFile(journal, app / "lib", "new core");
    fs::path plugins;
    ASSERT_EQ(Text(journal.NewTemporary(app, kStagingPrefix, plugins)), "");
    fs::create_directory(plugins);
    WriteFileText(plugins / "echo.so", "echo");
    const std::vector<UpdateJournal::Placement> placements = {{core, app / "lib/core.so"},
                                                              {plugins, app / "plugins"}};
    ASSERT_EQ(Text(journal.Place(placements)), "");
    ASSERT_EQ(Text(journal.Remove(app / "data")), "");
    ASSERT_EQ(Text(journal.Remove(app / "readme.txt")), "");
    const fs::path readme = NewFile(journal, app, "new readme");
    const UpdateJournal::Placement again{readme, app / "readme.txt"};
    ASSERT_EQ(Text(journal.Place({&again, 1})), "");
    updated = testing::Snapshot(root.Path());
  }

  testing::FolderSnapshot Everything() const {
    return testing::Snapshot(root.Path(), {"app/zsetup.log", "app/.varnolt-update.lock"});
  }
  fs::path Journal() const { return UpdateJournal::JournalPath(app); }

  testing::TemporaryFolder root;
  fs::path app;
  testing::FolderSnapshot updated;
};

TEST_F(UpdateJournalTest, AnUpdateCutShortIsTakenBackWholeAtTheNextStart) {
  const auto before = Everything();
  CutShortUpdate();
  ASSERT_TRUE(fs::exists(Journal()));
  ASSERT_EQ(ReadFileText(app / "readme.txt"), "new readme");

  EXPECT_EQ(RecoverInterruptedUpdate(app.string()), RecoveryOutcome::TakenBack);

  EXPECT_EQ(Everything(), before);
  EXPECT_NE(ReadFileText(app / kLogFileName).find("has been taken back"), std::string::npos);
  // Nothing left to do at the start after.
  EXPECT_EQ(RecoverInterruptedUpdate(app.string()), RecoveryOutcome::NothingToDo);
}

TEST_F(UpdateJournalTest, TakingBackTwiceOrWithACutLastLineIsHarmless) {
  const auto before = Everything();
  CutShortUpdate();
  const std::string record = ReadFileText(Journal());
  for (const std::string& left : {record, record + "N 6C69622F6E6577", record}) {
    WriteFileText(Journal(), left);
    std::vector<SetupFailure> problems;

    EXPECT_EQ(UpdateJournal::Replay(app, problems), UpdateJournal::ReplayOutcome::TakenBack);

    EXPECT_EQ(Texts(problems), std::vector<std::string>{});
    EXPECT_EQ(Everything(), before);
  }
}

TEST_F(UpdateJournalTest, AnUpdateCutShortAfterItsCommitIsFinished) {
  CutShortUpdate();
  WriteFileText(Journal(), ReadFileText(Journal()) + "C\n");
  auto expected = testing::Snapshot(app);
  std::vector<SetupFailure> problems;

  EXPECT_EQ(UpdateJournal::Replay(app, problems), UpdateJournal::ReplayOutcome::Finished);

  // The new program stays; the old entries and the record are gone.
  std::erase_if(expected, [](const auto& entry) {
    return entry.first.find(std::string(kWorkingPrefix)) != std::string::npos;
  });
  EXPECT_EQ(testing::Snapshot(app), expected);
  EXPECT_EQ(ReadFileText(app / "readme.txt"), "new readme");
  EXPECT_EQ(ReadFileText(app / "plugins/echo.so"), "echo");
  EXPECT_FALSE(fs::exists(app / "data"));
}

TEST_F(UpdateJournalTest, ARecordNamingAnythingOutsideIsIgnored) {
  WriteFileText(Journal(), "varnolt zsetup journal 1\nT 2E2E2F6F7574736964652E747874\nT " +
                               update_script::HexEncode((root.Path() / "outside.txt").string()) +
                               "\n");
  std::vector<SetupFailure> problems;

  EXPECT_EQ(UpdateJournal::Replay(app, problems), UpdateJournal::ReplayOutcome::TakenBack);

  EXPECT_EQ(ReadFileText(root.Path() / "outside.txt"), "outside");
  EXPECT_FALSE(fs::exists(Journal()));
}

TEST_F(UpdateJournalTest, VarnoltsStartLeavesAnUpdateUnderWayAlone) {
  CutShortUpdate();
  platform::FolderLock zsetupLock;
  platform::FileFailure failure;
  ASSERT_EQ(zsetupLock.TryLock(app.string(), update_script::kUpdateLockFileName, failure),
            platform::FolderLock::Result::Locked);
  const auto during = Everything();

  EXPECT_EQ(RecoverInterruptedUpdate(app.string()), RecoveryOutcome::Busy);

  EXPECT_EQ(Everything(), during);
}

TEST_F(UpdateJournalTest, WithoutARecordNothingIsTouched) {
  const auto before = testing::Snapshot(root.Path());

  EXPECT_EQ(RecoverInterruptedUpdate(app.string()), RecoveryOutcome::NothingToDo);

  EXPECT_EQ(testing::Snapshot(root.Path()), before);  // not even a lock file or a log
}

// A download cut short before zsetup began (Varnolt killed between the download and the
// hand-over) leaves the job's private folder and the setup program with its script: at
// the next start they go, while files that only look alike stay, and nothing is touched
// while another copy holds the lock for its own update.
TEST_F(UpdateJournalTest, DownloadsOfAnUpdateThatNeverBeganAreDeletedAtTheNextStart) {
  const std::string script = update_script::EncodeTrailer("SLEEP 0\r\nREMOVESETUP");
  fs::create_directory(app / "STP0123456789ABCDEF");
  WriteFileText(app / "STP0123456789ABCDEF/update.tar.gz", "archive");
  WriteFileText(app / "zsetup", "setup program" + script);
  WriteFileText(app / "STPnotes.txt", "a user's file");
  WriteFileText(app / "notes.txt", "no script attached");
  fs::create_directory(root.Path() / "elsewhere");
  WriteFileText(root.Path() / "elsewhere/other-setup", "another program" + script);
  fs::create_symlink(root.Path() / "elsewhere/other-setup", app / "link-to-setup");
  const auto before = Everything();

  platform::FolderLock otherCopy;
  platform::FileFailure failure;
  ASSERT_EQ(otherCopy.TryLock(app.string(), update_script::kUpdateLockFileName, failure),
            platform::FolderLock::Result::Locked);
  EXPECT_EQ(RecoverInterruptedUpdate(app.string()), RecoveryOutcome::Busy);
  EXPECT_EQ(Everything(), before);
  otherCopy.Release();

  EXPECT_EQ(RecoverInterruptedUpdate(app.string()), RecoveryOutcome::Cleaned);

  EXPECT_FALSE(fs::exists(app / "STP0123456789ABCDEF"));
  EXPECT_FALSE(fs::exists(app / "zsetup"));
  EXPECT_EQ(ReadFileText(app / "STPnotes.txt"), "a user's file");
  EXPECT_EQ(ReadFileText(app / "notes.txt"), "no script attached");
  EXPECT_EQ(ReadFileText(app / "link-to-setup"), "another program" + script);
  EXPECT_NE(ReadFileText(app / kLogFileName).find("cut short before it began"), std::string::npos);
  EXPECT_EQ(RecoverInterruptedUpdate(app.string()), RecoveryOutcome::NothingToDo);
}

// The lock zsetup takes: the descriptor Varnolt hands over when it is the folder's lock
// file, otherwise its own, and a clear refusal when another holder keeps it.
TEST_F(UpdateJournalTest, ZsetupTakesOverOnlyTheFoldersOwnLock) {
  platform::FolderLock varnolt;
  platform::FileFailure failure;
  ASSERT_EQ(varnolt.TryLock(app.string(), update_script::kUpdateLockFileName, failure),
            platform::FolderLock::Result::Locked);
  {
    UpdateLockHold handedOver;
    // The hold closes what it took over; it gets its own duplicate.
    EXPECT_EQ(Text(handedOver.Take(app, ::dup(varnolt.Descriptor()), std::chrono::milliseconds(0))),
              "");
    EXPECT_TRUE(handedOver.TookOver());
  }
  {
    // Another holder keeps the lock, and what is handed over is some other file.
    WriteFileText(root.Path() / "other", "x");
    const int other = ::open((root.Path() / "other").c_str(), O_RDONLY | O_CLOEXEC);
    UpdateLockHold refused;
    const SetupFailure why = refused.Take(app, other, std::chrono::milliseconds(300));
    EXPECT_EQ(why.Kind, SetupFailureKind::LockBusy);
    EXPECT_NE(Text(why).find("another update of this folder is under way"), std::string::npos)
        << Text(why);
    EXPECT_FALSE(refused.TookOver());
    ::close(other);
  }
  varnolt.Release();
  UpdateLockHold own;
  EXPECT_EQ(Text(own.Take(app, -1, std::chrono::milliseconds(0))), "");
  EXPECT_FALSE(own.TookOver());
}

}  // namespace
}  // namespace varnolt::setup
