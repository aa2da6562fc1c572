// Where the program keeps its own files: installed, portable, and portable but read-only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process_info.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::platform {
namespace {

using testing::TemporaryFolder;

class ApplicationFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder.Path() / "usr/bin");
    std::filesystem::create_directories(folder.Path() / "unpacked");
  }
  std::string Choose(const std::string& executable, const char* xdgConfigHome = "/xdg") const {
    return ChooseApplicationFolder(executable, folder / "usr/bin", xdgConfigHome, "/home/ada");
  }
  TemporaryFolder folder;
};

// The bin folder is writable here (as it is to root or in a user-owned prefix), and the
// installed copy still keeps its files in the user's configuration folder.
TEST_F(ApplicationFolderTest, AnInstalledCopyAlwaysUsesTheConfigurationFolder) {
  EXPECT_EQ(Choose(folder / "usr/bin/varnolt"), "/xdg/varnolt");
  EXPECT_EQ(Choose(folder / "usr/bin/varnolt", nullptr), "/home/ada/.config/varnolt");
  EXPECT_EQ(Choose(folder / "usr/bin/varnolt", "relative/xdg"), "/home/ada/.config/varnolt");
  EXPECT_EQ(Choose(folder / "usr/bin/varnolt", ""), "/home/ada/.config/varnolt");
}

// A bin folder reached through a symbolic link (merged /usr) is still the install folder.
TEST_F(ApplicationFolderTest, TheInstallFolderIsRecognisedThroughSymbolicLinks) {
  std::filesystem::create_directory_symlink(folder.Path() / "usr/bin", folder.Path() / "bin");
  EXPECT_EQ(Choose(folder / "bin/varnolt"), "/xdg/varnolt");
}

TEST_F(ApplicationFolderTest, APortableCopyKeepsItsFilesBesideItsExecutable) {
  EXPECT_EQ(Choose(folder / "unpacked/varnolt"), folder / "unpacked");
  // A folder whose name only starts like the install folder is another folder.
  std::filesystem::create_directories(folder.Path() / "usr/bin2");
  EXPECT_EQ(Choose(folder / "usr/bin2/varnolt"), folder / "usr/bin2");
}

// Root may write any folder by its permissions, so an unusable folder stands in for a
// read-only one: a folder that is gone, and a path through an ordinary file.
TEST_F(ApplicationFolderTest, APortableCopyThatCannotWriteItsFolderUsesTheConfigurationFolder) {
  testing::WriteFileText(folder.Path() / "file", "");
  for (const std::string& executable :
       {folder / "gone/varnolt", folder / "file/varnolt", std::string("varnolt"), std::string()}) {
    EXPECT_EQ(Choose(executable), "/xdg/varnolt") << executable;
  }
}

}  // namespace
}  // namespace varnolt::platform
