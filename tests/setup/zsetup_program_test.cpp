// The zsetup program itself: it reads the script from the end of its own file, refuses a
// file without one, and survives a disk that takes less than the update needs.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup/setup_constants.h"
#include "setup/setup_script.h"
#include "tests/setup/archive_builder.h"
#include "tests/setup/setup_test_support.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::setup {
namespace {

namespace fs = std::filesystem;
using testing::FileEntry;
using testing::ReadFileText;
using testing::WriteFileText;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ZsetupProgramTest : public ::testing::Test {
 protected:
  ZsetupProgramTest() {
    fs::create_directories(root.Path() / "app");
    app = fs::canonical(root.Path() / "app");
    fs::create_directories(app / "STP00C0FFEE");
    testing::WriteStandIn(app / "varnolt", markers.Path() / "started");
    WriteFileText(app / "readme.txt", "old readme");
    fs::copy_file(VARNOLT_TEST_ZSETUP, app / "zsetup");
  }

  // Appends text to zsetup's file, as the updater appends its trailer.
  void Append(const std::string& text) const {
    std::ofstream(app / "zsetup", std::ios::binary | std::ios::app) << text;
  }

  std::string Script(const fs::path& archive) const {
    return "SLEEP 0\r\nEXTRACT \"" + archive.string() + "\" \"" + app.string() + "\"\r\nRUN \"" +
           (app / "varnolt").string() + "\"\r\nREMOVESETUP";
  }

  // Runs zsetup as the updater does (no arguments, nothing on its standard input), with
  // an optional limit on the size of any file it writes. Returns its exit status.
  int RunZsetup(rlim_t fileSizeLimit = RLIM_INFINITY) const {
    const std::string program = (app / "zsetup").string();
    const pid_t child = fork();
    if (child == 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Log() const { return ReadFileText(app / kLogFileName); }
  testing::FolderSnapshot Application() const {
    return testing::Snapshot(app, {"zsetup.log", "zsetup", "STP00C0FFEE"});
  }

  testing::TemporaryFolder root;
  testing::TemporaryFolder markers;
  fs::path app;
};

TEST_F(ZsetupProgramTest, AppliesTheScriptAttachedToItsOwnFile) {
  const fs::path archive = app / "STP00C0FFEE/update.tar.gz";
  testing::WriteArchive(archive, testing::ArchiveKind::TarGz,
                        {FileEntry("readme.txt", "new readme"), FileEntry("docs/a.txt", "a")});
  Append(EncodeTrailer(Script(archive)));

  EXPECT_EQ(RunZsetup(), kExitApplied) << Log();

  EXPECT_EQ(ReadFileText(app / "readme.txt"), "new readme");
  EXPECT_EQ(ReadFileText(app / "docs/a.txt"), "a");
  EXPECT_TRUE(testing::WaitForStandIn(markers.Path() / "started").Started);
  // zsetup and the download folder are gone: the new files, the program and the log remain.
  std::vector<std::string> names;
  for (const auto& [name, description] : testing::Snapshot(app)) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs/a.txt", "readme.txt", "varnolt",
                                             "zsetup.log"}));
  EXPECT_EQ(root.EntryNames(), std::vector<std::string>{"app"});
}

TEST_F(ZsetupProgramTest, WithoutASoundTrailerItChangesNothing) {
  const fs::path archive = app / "STP00C0FFEE/update.tar.gz";
  testing::WriteArchive(archive, testing::ArchiveKind::TarGz, {FileEntry("readme.txt", "new")});
  std::string lowerCase = EncodeTrailer(Script(archive));
  for (std::size_t i = 0; i + 8 < lowerCase.size(); ++i) {
    lowerCase[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerCase[i])));
  }
  struct Case {
    const char* Name;
    std::string Appended;
    const char* Reason;
  };
  const Case cases[] = {
      {"nothing appended", "", "no update script is attached"},
      {"small letters", lowerCase, "no upper-case hexadecimal digit"},
      {"odd count",
       "0D0A0"
       "00000005",
       "is odd"},
      {"count beyond any script",
       "0D0A"
       "FFFFFFF0",
       "beyond any real script"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.Name);
    fs::copy_file(VARNOLT_TEST_ZSETUP, app / "zsetup", fs::copy_options::overwrite_existing);
    Append(item.Appended);
    const auto before = testing::Snapshot(root.Path(), {"app/zsetup.log"});

    EXPECT_EQ(RunZsetup(), kExitNoScript);

    EXPECT_EQ(testing::Snapshot(root.Path(), {"app/zsetup.log"}), before);
    EXPECT_TRUE(Contains(Log(), item.Reason)) << Log();
    EXPECT_TRUE(Contains(Log(), "Nothing was changed.")) << Log();
    EXPECT_FALSE(fs::exists(markers.Path() / "started"));
  }
}

TEST_F(ZsetupProgramTest, AnArchiveLargerThanTheDiskAllowsChangesNothing) {
  const fs::path archive = app / "STP00C0FFEE/update.tar.gz";
  testing::WriteArchive(
      archive, testing::ArchiveKind::TarGz,
      {FileEntry("readme.txt", "new readme"),
       FileEntry("big.dat", std::string(4 * 1024 * 1024, 'x')), FileEntry("zz-last.txt", "last")});
  ASSERT_LT(fs::file_size(archive), 64U * 1024);
  Append(EncodeTrailer(Script(archive)));
  const auto before = Application();

  EXPECT_EQ(RunZsetup(1024 * 1024), kExitUpdateFailed) << Log();

  EXPECT_EQ(Application(), before);
  EXPECT_TRUE(Contains(Log(), "FAILED: EXTRACT")) << Log();
  EXPECT_TRUE(Contains(Log(), "File too large")) << Log();
  EXPECT_TRUE(Contains(Log(), "ok: RUN")) << Log();
  EXPECT_TRUE(testing::WaitForStandIn(markers.Path() / "started").Started);
  EXPECT_FALSE(fs::exists(app / "zsetup"));
}

}  // namespace
}  // namespace varnolt::setup
