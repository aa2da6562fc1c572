#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/temporary_folder.h"

namespace varnolt::platform {
namespace {

using Result = FolderLock::Result;

// Whether a separate process could take the lock now (flock locks belong to open files,
// so a child's own open competes with ours as another program's would).
Result LockInChild(const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    FolderLock lock;
    int error = 0;
    ::_exit(static_cast<int>(lock.TryLock(folder, ".lock", error)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<Result>(WEXITSTATUS(status));
}

TEST(FolderLockTest, OneHolderAtATimeAcrossProcessesUntilReleased) {
  testing::TemporaryFolder folder;
  FolderLock lock;
  int error = 0;
  ASSERT_EQ(lock.TryLock(folder.Path().string(), ".lock", error), Result::Locked);
  EXPECT_EQ(LockInChild(folder.Path().string()), Result::HeldElsewhere);

  FolderLock second;
  EXPECT_EQ(second.TryLock(folder.Path().string(), ".lock", error), Result::HeldElsewhere);
  EXPECT_FALSE(second.Held());

  lock.Release();
  EXPECT_EQ(LockInChild(folder.Path().string()), Result::Locked);
  EXPECT_EQ(second.TryLock(folder.Path().string(), ".lock", error), Result::Locked);
}

TEST(FolderLockTest, RefusesALinkAtTheLockFileAndAFolderItCannotWrite) {
  testing::TemporaryFolder folder;
  const std::string target = folder.Path().string() + "/elsewhere";
  std::filesystem::create_symlink(target, folder.Path().string() + "/.lock");
  FolderLock lock;
  int error = 0;
  EXPECT_EQ(lock.TryLock(folder.Path().string(), ".lock", error), Result::Failed);
  EXPECT_EQ(error, ELOOP);
  EXPECT_FALSE(std::filesystem::exists(target));

  EXPECT_EQ(lock.TryLock(folder.Path().string() + "/missing", ".lock", error), Result::Failed);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace varnolt::platform
