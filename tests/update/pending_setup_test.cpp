// Starting the pending setup program at exit.

#include "update/pending_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/temporary_folder.h"

namespace varnolt::update {
namespace {

using varnolt::testing::ReadFileText;
using varnolt::testing::TemporaryFolder;
using varnolt::testing::WriteFileText;

constexpr auto kStartLimit = std::chrono::seconds(10);

// Waits for the stand-in to write its record.
std::string WaitForRecord(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (access((path + ".done").c_str(), F_OK) == 0) {
      return ReadFileText(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(never started)";
}

TEST(LaunchPendingSetupTest, StartsTheDownloadedProgramDetachedWithoutArguments) {
  TemporaryFolder folder;
  const std::string record = folder / "record";
  // The stand-in records its argument count, its session and whether its input is a
  // terminal. It is saved without execute permission, as downloads are.
  const std::string setup = folder / "zsetup";
  WriteFileText(setup,
                "#!/bin/sh\n"
                "sid=$(ps -o sid= -p $$ | tr -d ' ')\n"
                "if [ \"$sid\" = \"" +
                    std::to_string(getsid(0)) +
                    "\" ]; then own=ours; else own=own; fi\n"
                    "if [ -t 0 ]; then tty=tty; else tty=notty; fi\n"
                    "echo \"$# $own $tty\" > '" +
                    record +
                    "'\n"
                    "touch '" +
                    record + ".done'\n");
  chmod(setup.c_str(), 0644);

  PendingSetupPath pending;
  pending.Path = setup;
  EXPECT_TRUE(LaunchPendingSetup(pending));
  EXPECT_EQ(WaitForRecord(record), "0 own notty\n");
  struct stat status {};
  ASSERT_EQ(stat(setup.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IXUSR, 0U);
  EXPECT_EQ(status.st_mode & (S_IXGRP | S_IXOTH), 0U);  // for its owner only
}

// The folder's update lock goes with the setup program as its descriptor 3 and stays
// held after this program lets go of it, until the setup program ends.
TEST(LaunchPendingSetupTest, TheUpdateLockStaysHeldByTheSetupProgram) {
  TemporaryFolder folder;
  const std::string record = folder / "record";
  const std::string setup = folder / "zsetup";
  WriteFileText(setup, "#!/bin/sh\nreadlink /proc/$$/fd/3 > '" + record + "'\nwhile [ ! -e '" +
                           record + ".go' ]; do sleep 0.05; done\n");
  PendingSetupPath pending;
  pending.Path = setup;
  platform::FileFailure failure;
  ASSERT_EQ(pending.Lock.TryLock(folder.Path().string(), ".varnolt-update.lock", failure),
            platform::FolderLock::Result::Locked);
  ASSERT_TRUE(LaunchPendingSetup(pending));
  pending.Lock.Release();  // as when this program exits

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (ReadFileText(record).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadFileText(record), folder / ".varnolt-update.lock\n");
  platform::FolderLock other;
  EXPECT_EQ(other.TryLock(folder.Path().string(), ".varnolt-update.lock", failure),
            platform::FolderLock::Result::HeldElsewhere);

  WriteFileText(record + ".go", "");
  platform::FolderLock::Result after = platform::FolderLock::Result::HeldElsewhere;
  while (after == platform::FolderLock::Result::HeldElsewhere &&
         std::chrono::steady_clock::now() < deadline + kStartLimit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = other.TryLock(folder.Path().string(), ".varnolt-update.lock", failure);
  }
  EXPECT_EQ(after, platform::FolderLock::Result::Locked);
}

TEST(LaunchPendingSetupTest, NothingPendingStartsNothing) {
  EXPECT_FALSE(LaunchPendingSetup(PendingSetupPath{}));
  PendingSetupPath missing;
  missing.Path = "/nonexistent/zsetup";
  EXPECT_FALSE(LaunchPendingSetup(missing));
}

}  // namespace
}  // namespace varnolt::update
