// The zsetup program itself: it reads the script from the end of its own file, refuses a
// file without one, takes over the update lock Varnolt hands it, and leaves the old
// program or the new one, never a mix, whether the disk fills or it is killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/folder_lock.h"
#include "setup/setup_constants.h"
#include "setup/update_recovery.h"
#include "tests/setup/archive_builder.h"
#include "tests/setup/setup_test_support.h"
#include "tests/support/temporary_folder.h"
#include "update_script/update_script.h"

namespace varnolt::setup {
namespace {

namespace fs = std::filesystem;
using testing::FileEntry;
using testing::ReadFileText;
using testing::WriteFileText;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Starts zsetup at program as the updater does (no arguments), with an optional limit on
// the size of any file it writes and an optional descriptor handed over as descriptor 3.
// Returns the process id.
pid_t StartZsetup(const fs::path& program, rlim_t fileSizeLimit = RLIM_INFINITY,
                  int handedDescriptor = -1) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (handedDescriptor == kInheritedLockDescriptor) {
      fcntl(handedDescriptor, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    } else if (handedDescriptor >= 0) {
      dup2(handedDescriptor, kInheritedLockDescriptor);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

int WaitForExit(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every entry below folder whose name is one of zsetup's working names.
std::vector<std::string> WorkingEntries(const fs::path& folder) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename().string().starts_with(kWorkingPrefix)) {
      found.push_back(it->path().lexically_relative(folder).string());
    }
  }
  return found;
}

// What the update may leave beside the program: its log, the lock file, zsetup and the
// download folder.
const std::vector<std::string> kBeside = {"zsetup.log", update_script::kUpdateLockFileName,
                                          "zsetup", "STP00C0FFEE"};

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
  int RunZsetup(rlim_t fileSizeLimit = RLIM_INFINITY, int handedDescriptor = -1) const {
    return WaitForExit(StartZsetup(app / "zsetup", fileSizeLimit, handedDescriptor));
  }

  std::string Log() const { return ReadFileText(app / kLogFileName); }
  testing::FolderSnapshot Application() const { return testing::Snapshot(app, kBeside); }

  testing::TemporaryFolder root;
  testing::TemporaryFolder markers;
  fs::path app;
};

TEST_F(ZsetupProgramTest, AppliesTheScriptAttachedToItsOwnFile) {
  const fs::path archive = app / "STP00C0FFEE/update.tar.gz";
  testing::WriteArchive(archive, testing::ArchiveKind::TarGz,
                        {FileEntry("readme.txt", "new readme"), FileEntry("docs/a.txt", "a")});
  Append(update_script::EncodeTrailer(Script(archive)));

  EXPECT_EQ(RunZsetup(), kExitApplied) << Log();

  EXPECT_EQ(ReadFileText(app / "readme.txt"), "new readme");
  EXPECT_EQ(ReadFileText(app / "docs/a.txt"), "a");
  EXPECT_TRUE(testing::WaitForStandIn(markers.Path() / "started").Started);
  // zsetup and the download folder are gone: the new files, the program and the log remain.
  std::vector<std::string> names;
  for (const auto& [name, description] : testing::Snapshot(app)) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{update_script::kUpdateLockFileName, "docs",
                                             "docs/a.txt", "readme.txt", "varnolt", "zsetup.log"}));
  EXPECT_EQ(root.EntryNames(), std::vector<std::string>{"app"});
}

TEST_F(ZsetupProgramTest, WithoutASoundTrailerItChangesNothing) {
  const fs::path archive = app / "STP00C0FFEE/update.tar.gz";
  testing::WriteArchive(archive, testing::ArchiveKind::TarGz, {FileEntry("readme.txt", "new")});
  std::string lowerCase = update_script::EncodeTrailer(Script(archive));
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
      {FileEntry("readme.txt", "new readme"), FileEntry("big.dat", testing::NoisyBytes(2 << 20)),
       FileEntry("zz-last.txt", "last")});
  Append(update_script::EncodeTrailer(Script(archive)));
  const auto before = Application();

  EXPECT_EQ(RunZsetup(1024 * 1024), kExitUpdateFailed) << Log();

  EXPECT_EQ(Application(), before);
  EXPECT_TRUE(Contains(Log(), "FAILED: EXTRACT")) << Log();
  EXPECT_TRUE(Contains(Log(), "File too large")) << Log();
  EXPECT_TRUE(Contains(Log(), "ok: RUN")) << Log();
  EXPECT_TRUE(testing::WaitForStandIn(markers.Path() / "started").Started);
  EXPECT_FALSE(fs::exists(app / "zsetup"));
}

TEST_F(ZsetupProgramTest, AFullDiskChangesNothingAndTheLogSaysSo) {
  // A small file system of its own: mounting one needs root, so the test is skipped
  // without it.
  testing::TemporaryFolder mountPoint;
  if (mount("tmpfs", mountPoint.Path().c_str(), "tmpfs", 0, "size=16m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  struct Unmount {
    fs::path Point;
    ~Unmount() { umount2(Point.c_str(), MNT_DETACH); }
  } unmount{mountPoint.Path()};
  const fs::path small = mountPoint.Path() / "app";
  fs::create_directories(small / "STP00C0FFEE");
  fs::copy_file(VARNOLT_TEST_ZSETUP, small / "zsetup");
  WriteFileText(small / "readme.txt", "old readme");
  WriteFileText(small / "big.dat", testing::NoisyBytes(1 << 20, 7));
  const fs::path archive = small / "STP00C0FFEE/update.tar.gz";
  testing::WriteArchive(
      archive, testing::ArchiveKind::TarGz,
      {FileEntry("readme.txt", "new readme"), FileEntry("big.dat", testing::NoisyBytes(3 << 20, 9)),
       FileEntry("zz-last.txt", "last")});
  std::ofstream(small / "zsetup", std::ios::binary | std::ios::app) << update_script::EncodeTrailer(
      "SLEEP 0\r\nEXTRACT \"" + archive.string() + "\" \"" + small.string() + "\"\r\nREMOVESETUP");
  WriteFileText(small / kLogFileName, "");
  // Leave 2 MiB free: less than the new big.dat needs.
  struct statvfs space {};
  ASSERT_EQ(statvfs(small.c_str(), &space), 0);
  const std::uintmax_t free = static_cast<std::uintmax_t>(space.f_bavail) * space.f_frsize;
  ASSERT_GT(free, 3U << 20);
  WriteFileText(mountPoint.Path() / "filler", std::string(free - (2U << 20), 'f'));
  const auto before = testing::Snapshot(small, kBeside);

  EXPECT_EQ(WaitForExit(StartZsetup(small / "zsetup")), kExitUpdateFailed);

  EXPECT_EQ(testing::Snapshot(small, kBeside), before);
  EXPECT_EQ(WorkingEntries(small), std::vector<std::string>{});
  const std::string log = ReadFileText(small / kLogFileName);
  EXPECT_TRUE(Contains(log, "FAILED: EXTRACT")) << log;
  EXPECT_TRUE(Contains(log, "No space left on device")) << log;
  EXPECT_TRUE(Contains(log, "zsetup finished: the update FAILED")) << log;
}

TEST_F(ZsetupProgramTest, TakesOverTheLockVarnoltHandsItAndPassesItOnToNoOne) {
  testing::WriteArchive(app / "STP00C0FFEE/update.tar.gz", testing::ArchiveKind::TarGz,
                        {FileEntry("readme.txt", "new readme")});
  Append(update_script::EncodeTrailer(Script(app / "STP00C0FFEE/update.tar.gz")));
  platform::FolderLock varnoltLock;
  platform::FileFailure failure;
  ASSERT_EQ(varnoltLock.TryLock(app.string(), update_script::kUpdateLockFileName, failure),
            platform::FolderLock::Result::Locked);
  const auto started = std::chrono::steady_clock::now();

  EXPECT_EQ(RunZsetup(RLIM_INFINITY, varnoltLock.Descriptor()), kExitApplied) << Log();

  // It did not wait for the lock it was handed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kLockWaitSeconds));
  EXPECT_EQ(ReadFileText(app / "readme.txt"), "new readme");
  ASSERT_TRUE(testing::WaitForStandIn(markers.Path() / "started").Started);
  // Once Varnolt's descriptor is closed nobody holds the lock: the restarted program did not
  // inherit it.
  varnoltLock.Release();
  platform::FolderLock after;
  EXPECT_EQ(after.TryLock(app.string(), update_script::kUpdateLockFileName, failure),
            platform::FolderLock::Result::Locked);
}

TEST_F(ZsetupProgramTest, NeverWritesThroughALinkAtItsLog) {
  const fs::path archive = app / "STP00C0FFEE/update.tar.gz";
  testing::WriteArchive(archive, testing::ArchiveKind::TarGz,
                        {FileEntry("readme.txt", "new readme")});
  const fs::path precious = root.Path() / "precious.txt";
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    fs::copy_file(VARNOLT_TEST_ZSETUP, app / "zsetup", fs::copy_options::overwrite_existing);
    Append(update_script::EncodeTrailer("EXTRACT \"" + archive.string() + "\" \"" + app.string() +
                                        "\""));
    WriteFileText(app / "readme.txt", "old readme");
    WriteFileText(precious, "precious");
    fs::remove(app / kLogFileName);
    if (symbolic) {
      fs::create_symlink(precious, app / kLogFileName);
    } else {
      fs::create_hard_link(precious, app / kLogFileName);
    }

    EXPECT_EQ(RunZsetup(), kExitApplied);

    EXPECT_EQ(ReadFileText(app / "readme.txt"), "new readme");
    EXPECT_EQ(ReadFileText(precious), "precious");
    EXPECT_EQ(fs::is_symlink(app / kLogFileName), symbolic);
  }
}

// zsetup killed at many moments of a large EXTRACT: after the next start (Varnolt's
// recovery, or zsetup run again) the folder holds the whole old program or the whole new
// one, and no working entry of zsetup is left anywhere.
TEST(ZsetupKilled, LeavesTheOldProgramOrTheNewOneNeverAMix) {
  constexpr int kFiles = 3000;
  constexpr int kKills = 12;
  testing::TemporaryFolder root;
  const fs::path original = fs::canonical(root.Path()) / "template";
  fs::create_directories(original / "lib");
  fs::create_directories(original / "data");
  fs::create_directories(original / "STP00C0FFEE");
  std::vector<testing::ArchiveEntry> entries = {FileEntry("readme.txt", "new readme")};
  for (int i = 0; i < kFiles; ++i) {
    WriteFileText(original / "lib" / ("f" + std::to_string(i)), "old " + std::to_string(i));
    entries.push_back(FileEntry("lib/f" + std::to_string(i), "new " + std::to_string(i)));
    if (i % 10 == 0) {
      entries.push_back(FileEntry("plugins/p" + std::to_string(i), "plugin"));
    }
  }
  WriteFileText(original / "readme.txt", "old readme");
  WriteFileText(original / "data/keep.txt", "data");

  const auto prepare = [&](const fs::path& app) {
    fs::remove_all(app);
    fs::copy(original, app, fs::copy_options::recursive);
    testing::WriteArchive(app / "STP00C0FFEE/update.tar.gz", testing::ArchiveKind::TarGz, entries);
    fs::copy_file(VARNOLT_TEST_ZSETUP, app / "zsetup");
    std::ofstream(app / "zsetup", std::ios::binary | std::ios::app)
        << update_script::EncodeTrailer("SLEEP 0\r\nEXTRACT \"STP00C0FFEE/update.tar.gz\" \"" +
                                        app.string() + "\"\r\nDELETE \"data\"\r\nREMOVESETUP");
  };

  // The old and the new program, and how long a whole update takes.
  const fs::path app = fs::canonical(root.Path()) / "app";
  prepare(app);
  const auto oldProgram = testing::Snapshot(app, kBeside);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitForExit(StartZsetup(app / "zsetup")), kExitApplied)
      << ReadFileText(app / kLogFileName);
  const auto duration = std::chrono::steady_clock::now() - started;
  const auto newProgram = testing::Snapshot(app, kBeside);
  ASSERT_NE(oldProgram, newProgram);

  int interrupted = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    prepare(app);
    const pid_t child = StartZsetup(app / "zsetup");
    std::this_thread::sleep_for(duration * (2 * kill + 1) / (2 * kKills));
    ::kill(child, SIGKILL);
    WaitForExit(child);
    interrupted += fs::exists(app / kJournalFileName) ? 1 : 0;

    if (kill % 2 == 0) {
      // Varnolt's start.
      const auto outcome = RecoverInterruptedUpdate(app.string());
      EXPECT_NE(outcome, RecoveryOutcome::Failed);
      EXPECT_NE(outcome, RecoveryOutcome::Busy);
      const auto now = testing::Snapshot(app, kBeside);
      EXPECT_TRUE(now == oldProgram || now == newProgram);
    } else if (fs::exists(app / "zsetup")) {
      // zsetup started again: it restores the folder first, then applies the update whole.
      EXPECT_EQ(WaitForExit(StartZsetup(app / "zsetup")), kExitApplied)
          << ReadFileText(app / kLogFileName);
      EXPECT_TRUE(testing::Snapshot(app, kBeside) == newProgram);
    }
    EXPECT_FALSE(fs::exists(app / kJournalFileName));
    EXPECT_EQ(WorkingEntries(app), std::vector<std::string>{});
  }
  // Most kills land in the middle of the update; at least some must have.
  EXPECT_GT(interrupted, 0);
  std::printf("%d of %d kills interrupted an update of %d files lasting %lld ms\n", interrupted,
              kKills, kFiles,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

}  // namespace
}  // namespace varnolt::setup
