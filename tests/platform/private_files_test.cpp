// Folders no other process can take, and renames that never replace what stands there.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/process_start.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::platform {
namespace {

using testing::ReadFileText;
using testing::TemporaryFolder;
using testing::WriteFileText;

TEST(PrivateFolder, IsNewForItsOwnerOnlyAndNamedWithRandomHexDigits) {
  TemporaryFolder parent;
  FileFailure failure;
  const std::string first = CreatePrivateFolder(parent.Path().string(), "STP", failure);
  const std::string second = CreatePrivateFolder(parent.Path().string(), "STP", failure);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  const std::string name = std::filesystem::path(first).filename().string();
  EXPECT_EQ(name.size(), 3U + 16U);
  EXPECT_TRUE(name.starts_with("STP"));
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), std::string::npos);
  struct stat status {};
  ASSERT_EQ(stat(first.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700U);

  EXPECT_EQ(CreatePrivateFolder(parent / "missing", "STP", failure), "");
  EXPECT_EQ(failure.SystemError, ENOENT);
}

TEST(RenameWithoutReplacing, MovesToAFreeNameAndRefusesATakenOne) {
  TemporaryFolder folder;
  WriteFileText(folder / "new", "new");
  WriteFileText(folder / "taken", "someone's file");
  EXPECT_EQ(RenameWithoutReplacing(folder / "new", folder / "taken").SystemError, EEXIST);
  EXPECT_EQ(ReadFileText(folder.Path() / "taken"), "someone's file");
  EXPECT_EQ(ReadFileText(folder.Path() / "new"), "new");
  // A link planted at the name counts as taken too, and is not followed.
  std::filesystem::create_symlink(folder / "elsewhere", folder.Path() / "link");
  EXPECT_EQ(RenameWithoutReplacing(folder / "new", folder / "link").SystemError, EEXIST);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "elsewhere"));

  EXPECT_EQ(RenameWithoutReplacing(folder / "new", folder / "free"), FileStep::None);
  EXPECT_EQ(ReadFileText(folder.Path() / "free"), "new");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "new"));
}

}  // namespace
}  // namespace varnolt::platform
