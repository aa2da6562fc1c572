// Folders no other process can take, renames that never replace what stands there, and what
// a failing file operation names.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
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

// A failure names its step, the system's error and the path it concerns: the path a file
// was opened by for its later operations, the level a folder path could not be made at,
// the name a rename was to take. The files that stood there are left as they were.
TEST(FileFailure, NamesTheStepTheErrorAndThePath) {
  struct Case {
    const char* name;
    std::function<FileFailure(const std::string& folder)> operation;
    FileStep step;
    int error;
    const char* subject;  // in the folder
  };
  const Case cases[] = {
      {"a new file on a taken name",
       [](const std::string& folder) { return File().CreateNew(folder + "/taken"); },
       FileStep::Create, EEXIST, "taken"},
      {"a missing file opened for reading",
       [](const std::string& folder) { return File().OpenForReading(folder + "/missing"); },
       FileStep::Open, ENOENT, "missing"},
      {"a read from a file opened for writing",
       [](const std::string& folder) {
         File file;
         EXPECT_EQ(file.OpenForWriting(folder + "/taken"), FileStep::None);
         std::array<std::uint8_t, 4> bytes{};
         std::size_t got = 0;
         return file.ReadAt(0, bytes, got);
       },
       FileStep::Read, EBADF, "taken"},
      {"a rename onto a taken name",
       [](const std::string& folder) {
         return RenameWithoutReplacing(folder + "/other", folder + "/taken");
       },
       FileStep::Rename, EEXIST, "taken"},
      {"a replacement of a folder that holds a file",
       [](const std::string& folder) { return ReplaceFileContents(folder + "/folder", "text"); },
       FileStep::Rename, EISDIR, "folder"},
      {"folders below a file",
       [](const std::string& folder) { return MakeFolderWithParents(folder + "/taken/a/b"); },
       FileStep::MakeFolder, ENOTDIR, "taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    WriteFileText(folder / "taken", "someone's file");
    WriteFileText(folder / "other", "other");
    std::filesystem::create_directory(folder / "folder");
    WriteFileText(folder / "folder/inside", "kept");

    const FileFailure failure = c.operation(folder.Path().string());
    EXPECT_EQ(failure.Kind, c.step);
    EXPECT_EQ(failure.SystemError, c.error);
    EXPECT_EQ(failure.Subject, folder / c.subject);
    EXPECT_EQ(ReadFileText(folder / "taken"), "someone's file");
    EXPECT_EQ(ReadFileText(folder / "folder/inside"), "kept");
    EXPECT_EQ(folder.EntryNames(), (std::vector<std::string>{"folder", "other", "taken"}));
  }
}

}  // namespace
}  // namespace varnolt::platform
