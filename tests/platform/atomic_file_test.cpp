// Replacing a file whole: the target changes only by a completed commit, and no new file is
// ever left behind.

#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace varnolt::platform {
namespace {

using testing::ReadFileText;
using testing::TemporaryFolder;
using testing::WriteFileText;

TEST(AtomicFile, ReplacesTheTargetWholeAndLeavesNothingBeside) {
  TemporaryFolder folder;
  const std::string target = folder / "settings.ini";
  EXPECT_EQ(ReplaceFileContents(target, "first\n"), FileStep::None)
      << "a missing target is created";
  EXPECT_EQ(ReadFileText(target), "first\n");
  WriteFileText(target, "a much longer old text\n");
  EXPECT_EQ(ReplaceFileContents(target, "new\n"), FileStep::None);
  EXPECT_EQ(ReadFileText(target), "new\n");
  EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"settings.ini"});
}

// Each way a replacement can end without a commit leaves the old target and no new file.
TEST(AtomicFile, EndingsWithoutACommitKeepTheOldTarget) {
  TemporaryFolder folder;
  const std::string target = folder / "setup.exe";
  WriteFileText(target, "old");
  {
    AtomicFile file;
    ASSERT_EQ(file.Create(target), FileStep::None);
    EXPECT_EQ(file.Target(), target);
    EXPECT_EQ(std::filesystem::path(file.Path()).parent_path(), folder.Path());
    EXPECT_EQ(std::filesystem::path(file.Path()).filename().string().front(), '.')
        << "the new file is hidden while it is written";
    ASSERT_EQ(file.Append(std::string_view("partial")), FileStep::None);
  }  // dropped without a commit
  EXPECT_EQ(ReadFileText(target), "old");
  {
    AtomicFile file;
    ASSERT_EQ(file.Create(target), FileStep::None);
    ASSERT_EQ(file.Append(std::string_view("discarded")), FileStep::None);
    file.Discard();
    EXPECT_TRUE(file.Commit().Failed()) << "nothing is left to commit";
  }
  EXPECT_EQ(ReadFileText(target), "old");
  EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"setup.exe"});
}

TEST(AtomicFile, FailuresAreRecordsAndRemoveTheNewFile) {
  TemporaryFolder folder;
  AtomicFile missingFolder;
  EXPECT_EQ(missingFolder.Create(folder / "missing/settings.ini").SystemError, ENOENT);

  // A folder where the file should go: the rename fails, the folder stays.
  std::filesystem::create_directory(folder / "taken");
  WriteFileText(folder / "taken/inside", "kept");
  AtomicFile overFolder;
  ASSERT_EQ(overFolder.Create(folder / "taken"), FileStep::None);
  ASSERT_EQ(overFolder.Append(std::string_view("text")), FileStep::None);
  EXPECT_TRUE(overFolder.Commit().Failed());
  EXPECT_EQ(ReadFileText(folder / "taken/inside"), "kept");
  EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"taken"});
}

// A writer that finishes its start last (a WAV header) writes through Contents.
TEST(AtomicFile, ContentsTakesWritesAtAnyOffsetBeforeTheCommit) {
  TemporaryFolder folder;
  const std::string target = folder / "01.wav";
  AtomicFile file;
  ASSERT_EQ(file.Create(target), FileStep::None);
  ASSERT_EQ(file.Append(std::string_view("....body")), FileStep::None);
  const std::string head = "HEAD";
  std::size_t written = 0;
  ASSERT_EQ(file.Contents().WriteAt(
                0, {reinterpret_cast<const std::uint8_t*>(head.data()), head.size()}, written),
            FileStep::None);
  ASSERT_EQ(file.Append(std::string_view("+tail")), FileStep::None);
  ASSERT_EQ(file.Commit(), FileStep::None);
  EXPECT_EQ(ReadFileText(target), "HEADbody+tail");
}

}  // namespace
}  // namespace varnolt::platform
