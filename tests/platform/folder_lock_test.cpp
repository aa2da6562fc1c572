/*
 * Tests FolderLock on a lock file inside a folder. While one holder has it, a second object in
 * this process or a forked child gets HeldElsewhere until Release. A link at the lock file's name,
 * or a missing folder, gives Failed with the system error. LockInChild carries the child's Result
 * back as its exit status.
 */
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
  // The child's lock lasts only until _exit, which also skips the gtest teardown and exit handlers
  // inherited through fork.
  const pid_t child = ::fork();
  if (child == 0) {
    FolderLock lock;
    FileFailure failure;
    ::_exit(static_cast<int>(lock.TryLock(folder, ".lock", failure)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Only the low 8 bits of an exit status survive, so Result values must fit in 0 to 255.
  return static_cast<Result>(WEXITSTATUS(status));
}

TEST(FolderLockTest, OneHolderAtATimeAcrossProcessesUntilReleased) {
  testing::TemporaryFolder folder;
  FolderLock lock;
  FileFailure failure;
  ASSERT_EQ(lock.TryLock(folder.Path().string(), ".lock", failure), Result::Locked);
  EXPECT_EQ(LockInChild(folder.Path().string()), Result::HeldElsewhere);

  FolderLock second;
  // A second object in the same process is refused too, so the lock does not belong to the process
  // as a whole.
  EXPECT_EQ(second.TryLock(folder.Path().string(), ".lock", failure), Result::HeldElsewhere);
  EXPECT_FALSE(second.Held());

  lock.Release();
  EXPECT_EQ(LockInChild(folder.Path().string()), Result::Locked);
  // After Release, both the child and the object refused earlier can take the lock.
  EXPECT_EQ(second.TryLock(folder.Path().string(), ".lock", failure), Result::Locked);
}

TEST(FolderLockTest, RefusesALinkAtTheLockFileAndAFolderItCannotWrite) {
  testing::TemporaryFolder folder;
  const std::string target = folder.Path().string() + "/elsewhere";
  std::filesystem::create_symlink(target, folder.Path().string() + "/.lock");
  FolderLock lock;
  FileFailure failure;
  EXPECT_EQ(lock.TryLock(folder.Path().string(), ".lock", failure), Result::Failed);
  EXPECT_EQ(failure.SystemError, ELOOP);
  // ELOOP and the still-missing target show that the link was not followed to create a file.
  EXPECT_FALSE(std::filesystem::exists(target));

  EXPECT_EQ(lock.TryLock(folder.Path().string() + "/missing", ".lock", failure), Result::Failed);
  EXPECT_EQ(failure.SystemError, ENOENT);
}

}  // namespace
}  // namespace varnolt::platform
