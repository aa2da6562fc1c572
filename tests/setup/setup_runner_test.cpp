// Carrying out update scripts against a real application folder: each command, hostile
// and damaged archives, and the all-or-nothing rule.

#include "setup/setup_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "setup/setup_constants.h"
#include "tests/setup/archive_builder.h"
#include "tests/setup/setup_test_support.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::setup {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::ArchiveKind;
using testing::FileEntry;
using testing::FolderEntry;
using testing::HardlinkEntry;
using testing::ReadFileText;
using testing::SymlinkEntry;
using testing::WriteFileText;

// True when part occurs anywhere in text, so the log checks can match a fragment without spelling
// out full paths or counts.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// An installed application in root/app, with a download folder holding the archive, and
// a file beside the application folder that nothing may reach.
class SetupRunnerTest : public ::testing::Test {
 protected:
  // Builds the installed tree before each test. app is made canonical so the paths given to the
  // runner agree with the paths it resolves, even when the temporary folder lies behind a link.
  // The download folder STP1A2B and zsetup exist from the start, as they would after a download,
  // and outside.txt sits in root beside app.
  SetupRunnerTest() {
    fs::create_directories(root.Path() / "app");
    app = fs::canonical(root.Path() / "app");
    fs::create_directories(app / "lib");
    fs::create_directories(app / "data");
    fs::create_directories(app / "STP1A2B");
    // app/varnolt is the script from WriteStandIn. Its marker lives in the separate markers
    // folder, so the marker appearing never shows in the snapshots of root.
    testing::WriteStandIn(app / "varnolt", Marker());
    WriteFileText(app / "readme.txt", "old readme");
    WriteFileText(app / "lib/libcore.so", "old core");
    WriteFileText(app / "data/settings.txt", "keep");
    WriteFileText(app / "zsetup", "setup program");
    WriteFileText(root.Path() / "outside.txt", "outside");
  }

  fs::path Marker() const { return markers.Path() / "started"; }
  // Archives go into the download folder, which Everything leaves out, so writing one never counts
  // as a change to the tree.
  fs::path Archive(const char* name = "update.tar.gz") const { return app / "STP1A2B" / name; }

  // Each call opens the log at app/kLogFileName, parses the script text and runs it. The
  // environment names app, the setup program and a sleep function that only records the requested
  // seconds in sleeps, so SLEEP lines take no time. The result is the runner's exit status, which
  // is kExitApplied or kExitUpdateFailed in these tests.
  int Run(const std::string& script) {
    SetupLog log((app / kLogFileName).string());
    const SetupEnvironment environment{app, app / "zsetup",
                                       [this](unsigned seconds) { sleeps.push_back(seconds); }};
    return RunSetupScript(update_script::ParseScript(script), environment, log);
  }

  // Extract, restart and clean up: what a real update script does.
  std::string UpdateScript(const fs::path& archive) const {
    // Lines are joined with CRLF and every path is quoted. RUN names the program by its absolute
    // path, while other tests name it relative to app.
    return "SLEEP 3\r\nEXTRACT \"" + archive.string() + "\" \"" + app.string() + "\"\r\nRUN \"" +
           (app / "varnolt").string() + "\"\r\nREMOVESETUP";
  }

  std::string Log() const { return ReadFileText(app / kLogFileName); }

  // The whole tree around the application but the log, zsetup and the download folder.
  testing::FolderSnapshot Everything() const {
    // These three are left out because every run changes them, whatever the outcome: the log is
    // written, and REMOVESETUP deletes zsetup and the download folder. An ignored name also hides
    // everything below it.
    return testing::Snapshot(root.Path(), {"app/zsetup.log", "app/zsetup", "app/STP1A2B"});
  }

  // root holds app and outside.txt, markers holds only the started program's marker, and sleeps
  // lists the seconds passed to the sleep function in call order.
  testing::TemporaryFolder root;
  testing::TemporaryFolder markers;
  fs::path app;
  std::vector<unsigned> sleeps;
};

// The archive mixes replaced files, new files in new nested folders, relative symlinks and a hard
// link, and the whole script must then run to its end.
TEST_F(SetupRunnerTest, TarGzUpdateIsPlacedAndTheProgramRestarted) {
  testing::WriteArchive(Archive(), ArchiveKind::TarGz,
                        {FolderEntry("./"), FileEntry("readme.txt", "new readme"),
                         FolderEntry("lib"), FileEntry("lib/libcore.so", "new core", 0755),
                         FileEntry("plugins/effects/echo.so", "echo", 04755),
                         SymlinkEntry("lib/libcore.so.1", "libcore.so"),
                         SymlinkEntry("plugins/core", "../lib/libcore.so"),
                         HardlinkEntry("readme-copy.txt", "readme.txt")});
  // expected starts from the tree as it is before the update, so a change to any entry not listed
  // below makes the comparison fail.
  auto expected = Everything();
  expected["app/readme.txt"] = "file 644:new readme";
  expected["app/readme-copy.txt"] = "file 644:new readme";
  expected["app/lib/libcore.so"] = "file 755:new core";
  expected["app/lib/libcore.so.1"] = "link:libcore.so";
  expected["app/plugins"] = "folder";
  expected["app/plugins/core"] = "link:../lib/libcore.so";
  expected["app/plugins/effects"] = "folder";
  expected["app/plugins/effects/echo.so"] = "file 755:echo";  // no set-user-id from an update

  EXPECT_EQ(Run(UpdateScript(Archive())), kExitApplied) << Log();

  EXPECT_EQ(Everything(), expected);
  // readme-copy.txt must be a second name of the new readme.txt, not a separate copy, so the file
  // has two links.
  EXPECT_EQ(fs::hard_link_count(app / "readme.txt"), 2U);
  // REMOVESETUP took away the setup program and the download folder, archive included.
  EXPECT_FALSE(fs::exists(app / "zsetup"));
  EXPECT_FALSE(fs::exists(app / "STP1A2B"));
  EXPECT_EQ(sleeps, std::vector<unsigned>{3});
  // RUN started app/varnolt, whose script wrote the marker.
  EXPECT_TRUE(testing::WaitForStandIn(Marker()).Started);
  EXPECT_TRUE(Contains(Log(), "ok: EXTRACT")) << Log();
  EXPECT_TRUE(Contains(Log(), "(5 placed, 2 replaced)")) << Log();
  EXPECT_TRUE(Contains(Log(), "zsetup finished: the update was applied")) << Log();
}

TEST_F(SetupRunnerTest, ZipUpdateReplacesALinkInsteadOfWritingThroughIt) {
  // A link in the application that points out of it must be replaced, not followed.
  fs::create_directory_symlink(root.Path(), app / "shared");
  const fs::path archive = Archive("update.zip");
  testing::WriteArchive(
      archive, ArchiveKind::Zip,
      {FileEntry("readme.txt", "new readme"), FileEntry("shared/outside.txt", "x"),
       SymlinkEntry("lib/current", "libcore.so")});
  // app/shared turns from a link into a real folder holding the entry, while root/outside.txt,
  // which writing through the link would have changed, keeps its text.
  auto expected = Everything();
  expected["app/readme.txt"] = "file 644:new readme";
  expected["app/shared"] = "folder";
  expected["app/shared/outside.txt"] = "file 644:x";
  expected["app/lib/current"] = "link:libcore.so";

  EXPECT_EQ(Run(UpdateScript(archive)), kExitApplied) << Log();

  EXPECT_EQ(Everything(), expected);
  EXPECT_EQ(ReadFileText(root.Path() / "outside.txt"), "outside");
}

// One row of the hostile table: the entries put between good ones, the archive kind, and a
// fragment that the log's failure line must contain.
struct HostileArchive {
  const char* Name;
  ArchiveKind Kind;
  std::vector<ArchiveEntry> Entries;  // "{ROOT}" stands for the folder around the application
  const char* Reason;                 // part of the log's failure line
};

// Tests are listed under the row's name.
void PrintTo(const HostileArchive& row, std::ostream* out) {
  *out << row.Name;
}

class HostileArchiveTest : public SetupRunnerTest,
                           public ::testing::WithParamInterface<HostileArchive> {};

// Each row's entries come after two good entries and before a last good one. The refusal therefore
// comes after some entries were already unpacked, and the unchanged tree shows that those earlier
// placements were taken back.
TEST_P(HostileArchiveTest, ChangesNothingAndStillRestarts) {
  std::vector<ArchiveEntry> entries = {FileEntry("readme.txt", "new readme"),
                                       FileEntry("lib/libnew.so", "new")};
  // entry is a copy, so the replacement below leaves the row itself untouched for later instances.
  for (auto entry : GetParam().Entries) {
    for (std::string* text : {&entry.Name, &entry.Content}) {
      // Only the first "{ROOT}" in each name or content is replaced, and 6 is the length of
      // "{ROOT}". For example, "{ROOT}/evil.txt" becomes the absolute path of root followed by
      // "/evil.txt".
      if (const auto at = text->find("{ROOT}"); at != std::string::npos) {
        text->replace(at, 6, root.Path().string());
      }
    }
    entries.push_back(entry);
  }
  entries.push_back(FileEntry("zz-last.txt", "last"));
  // Every kind but Zip gets a .tar.gz name, so the PlainTar row carries a .tar.gz name over
  // uncompressed contents.
  const fs::path archive = Archive(GetParam().Kind == ArchiveKind::Zip ? "u.zip" : "u.tar.gz");
  testing::WriteArchive(archive, GetParam().Kind, entries);
  const auto before = Everything();

  EXPECT_EQ(Run(UpdateScript(archive)), kExitUpdateFailed);

  EXPECT_EQ(Everything(), before);
  EXPECT_TRUE(Contains(Log(), "FAILED: EXTRACT")) << Log();
  EXPECT_TRUE(Contains(Log(), GetParam().Reason)) << Log();
  EXPECT_TRUE(Contains(Log(), "zsetup finished: the update FAILED")) << Log();
  // A failed EXTRACT does not stop RUN, so the old program is started again. REMOVESETUP also
  // still runs, as the last two checks show.
  EXPECT_TRUE(Contains(Log(), "ok: RUN")) << Log();
  EXPECT_TRUE(testing::WaitForStandIn(Marker()).Started);
  EXPECT_FALSE(fs::exists(app / "zsetup"));
  EXPECT_FALSE(fs::exists(app / "STP1A2B"));
}

// The rows cover entries that climb out by "..", absolute entry names, and links leading out
// directly, absolutely or through another link from the same archive. They also cover a file
// written through a link inside, hard links to outside files, a FIFO, an archive of neither
// accepted format, and names the runner keeps for itself. The last row is 4 << 20 bytes (4 MiB) of
// zeros, refused for what it unpacks to. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileArchiveTest,
    ::testing::Values(
        HostileArchive{"ParentEntry",
                       ArchiveKind::TarGz,
                       {FileEntry("../evil.txt", "x")},
                       "leads out of the folder"},
        HostileArchive{"ParentInsideEntry",
                       ArchiveKind::TarGz,
                       {FileEntry("lib/../../evil.txt", "x")},
                       "leads out of the folder"},
        HostileArchive{"AbsoluteEntry",
                       ArchiveKind::TarGz,
                       {FileEntry("{ROOT}/evil.txt", "x")},
                       "its path is absolute"},
        HostileArchive{"LinkOut",
                       ArchiveKind::TarGz,
                       {SymlinkEntry("lib/out", "../../outside.txt")},
                       "link that points outside"},
        HostileArchive{"AbsoluteLink",
                       ArchiveKind::TarGz,
                       {SymlinkEntry("out", "{ROOT}/outside.txt")},
                       "link that points outside"},
        HostileArchive{"LinkClimbingThroughALink",
                       ArchiveKind::TarGz,
                       {SymlinkEntry("here", "."), SymlinkEntry("out", "here/..")},
                       "link that points outside"},
        HostileArchive{"WriteThroughALink",
                       ArchiveKind::TarGz,
                       {SymlinkEntry("data2", "data"), FileEntry("data2/settings.txt", "x")},
                       "cannot unpack"},
        HostileArchive{"HardlinkOut",
                       ArchiveKind::TarGz,
                       {HardlinkEntry("hard", "../outside.txt")},
                       "hard link to a file outside"},
        HostileArchive{"AbsoluteHardlink",
                       ArchiveKind::TarGz,
                       {HardlinkEntry("hard", "{ROOT}/outside.txt")},
                       "hard link to a file outside"},
        HostileArchive{
            "Fifo", ArchiveKind::TarGz, {testing::FifoEntry("pipe")}, "no file, folder or link"},
        HostileArchive{"ZipParentEntry",
                       ArchiveKind::Zip,
                       {FileEntry("../evil.txt", "x")},
                       "leads out of the folder"},
        HostileArchive{"ZipLinkOut",
                       ArchiveKind::Zip,
                       {SymlinkEntry("out", "../outside.txt")},
                       "link that points outside"},
        HostileArchive{
            "UncompressedTar", ArchiveKind::PlainTar, {}, "neither a .tar.gz nor a .zip"},
        HostileArchive{"ReplacesTheLog",
                       ArchiveKind::TarGz,
                       {FileEntry("zsetup.log", "all went well")},
                       "zsetup's log"},
        HostileArchive{"ReplacesTheLock",
                       ArchiveKind::Zip,
                       {FileEntry(".varnolt-update.lock", "x")},
                       "update lock"},
        HostileArchive{"WritesTheJournal",
                       ArchiveKind::TarGz,
                       {FileEntry("lib/.zsetup-journal", "x")},
                       "a name of zsetup's own"},
        HostileArchive{"AbovePermittedRatio",
                       ArchiveKind::TarGz,
                       {FileEntry("zeros.dat", std::string(4 << 20, '\0'))},
                       "the archive unpacks to more than"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Each archive kind is cut to half and to 99% of its length; every cut must fail EXTRACT and leave
// the tree as it was.
TEST_F(SetupRunnerTest, TruncatedArchivesChangeNothing) {
  std::string big(256 * 1024, '\0');
  // Each byte is i * 7919 modulo 251, so it stays below 251. For example, i = 1 gives 7919 - 31 *
  // 251 = 138.
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>((i * 7919) % 251);  // compresses poorly, so the cut lands in data
  }
  for (const auto kind : {ArchiveKind::TarGz, ArchiveKind::Zip}) {
    const fs::path archive = Archive(kind == ArchiveKind::Zip ? "cut.zip" : "cut.tar.gz");
    testing::WriteArchive(archive, kind,
                          {FileEntry("readme.txt", "new readme"), FileEntry("lib/big.so", big),
                           FileEntry("zz-last.txt", "last")});
    // At 0.5 the cut falls inside lib/big.so's data. At 0.99 only the last hundredth is lost,
    // which holds the gzip trailer or the zip central directory.
    for (const double part : {0.5, 0.99}) {
      SCOPED_TRACE(archive.filename().string() + " cut to " + std::to_string(part));
      // A fresh copy of the whole archive each time, so the 0.99 cut is taken from the full length
      // and not from the half already cut.
      fs::copy_file(archive, Archive("cut"), fs::copy_options::overwrite_existing);
      // For example, an archive of 270000 bytes is cut to 135000 and then to 267300 bytes; the
      // product is truncated toward zero.
      fs::resize_file(Archive("cut"), static_cast<std::uintmax_t>(
                                          static_cast<double>(fs::file_size(archive)) * part));
      // Taken for each cut, after earlier failed runs, which must also have left the tree as it
      // was.
      const auto before = Everything();

      EXPECT_EQ(Run("EXTRACT \"" + Archive("cut").string() + "\" \"" + app.string() + "\""),
                kExitUpdateFailed);

      EXPECT_EQ(Everything(), before);
      EXPECT_TRUE(Contains(Log(), "FAILED: EXTRACT")) << Log();
    }
  }
}

// Every line succeeds until the COPY of a missing file. Then the EXTRACT, the DELETE of data and
// the first COPY are all taken back, and later changing lines are skipped. SLEEP, RUN and
// REMOVESETUP still run.
TEST_F(SetupRunnerTest, AFailureTakesBackTheEarlierLinesToo) {
  testing::WriteArchive(Archive(), ArchiveKind::TarGz,
                        {FileEntry("readme.txt", "new readme"), FileEntry("lib/libnew.so", "new"),
                         FileEntry("plugins/a.so", "a")});
  // COPY sources are relative to app. extra.txt sits in the download folder, which Everything
  // leaves out, so only its copy in lib would show.
  WriteFileText(app / "STP1A2B/extra.txt", "extra");
  const auto before = Everything();

  const int status = Run("SLEEP 1\r\nEXTRACT \"" + Archive().string() + "\" \"" + app.string() +
                         "\"\r\nDELETE \"data\"\r\nCOPY \"STP1A2B/extra.txt\" \"lib\"\r\n"
                         "COPY \"STP1A2B/missing.txt\" \"lib\"\r\nDELETE \"readme.txt\"\r\n"
                         "SLEEP 0\r\nRUN \"varnolt\"\r\nREMOVESETUP");

  EXPECT_EQ(status, kExitUpdateFailed);
  EXPECT_EQ(Everything(), before);
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "ok: EXTRACT")) << log;
  EXPECT_TRUE(Contains(log, "ok: DELETE \"data\"")) << log;
  EXPECT_TRUE(Contains(log, "FAILED: COPY \"STP1A2B/missing.txt\" \"lib\": cannot read")) << log;
  EXPECT_TRUE(Contains(log, "undo: the changes made by the lines before were taken back")) << log;
  EXPECT_TRUE(Contains(log, "skipped: DELETE \"readme.txt\"")) << log;
  EXPECT_TRUE(Contains(log, "ok: RUN \"varnolt\"")) << log;
  EXPECT_TRUE(Contains(log, "ok: REMOVESETUP")) << log;
  // Both pauses reached the sleep function, including the one after the failure.
  EXPECT_EQ(sleeps, (std::vector<unsigned>{1, 0}));
  EXPECT_TRUE(testing::WaitForStandIn(Marker()).Started);
}

TEST_F(SetupRunnerTest, ALineThatIsNoCommandStopsTheUpdateBeforeItBegins) {
  const auto before = Everything();

  EXPECT_EQ(Run("DELETE \"readme.txt\"\r\nMOVE \"a\" \"b\"\r\nRUN \"varnolt\"\r\nREMOVESETUP"),
            kExitUpdateFailed);

  EXPECT_EQ(Everything(), before);
  EXPECT_TRUE(Contains(Log(), "FAILED: line 2 \"MOVE \"a\" \"b\"\": unknown command")) << Log();
  EXPECT_TRUE(Contains(Log(), "skipped: DELETE \"readme.txt\"")) << Log();
  EXPECT_TRUE(testing::WaitForStandIn(Marker()).Started);
  EXPECT_FALSE(fs::exists(app / "zsetup"));
}

// tool is given mode 700 so the checks show that COPY carries the source's permissions, also where
// it replaces readme.txt.
TEST_F(SetupRunnerTest, CopyPlacesReplacesAndCopiesIntoFolders) {
  WriteFileText(app / "STP1A2B/tool", "tool");
  fs::permissions(app / "STP1A2B/tool", fs::perms::owner_all);
  auto expected = Everything();
  expected["app/bin.txt"] = "file 700:tool";
  expected["app/lib/tool"] = "file 700:tool";
  expected["app/readme.txt"] = "file 700:tool";

  // Three forms are used. The first has a quoted relative source and a target file name. The
  // second copies an absolute source into the existing folder lib, where it keeps the name tool.
  // The third has unquoted arguments naming a file to replace.
  EXPECT_EQ(Run("COPY \"STP1A2B/tool\" \"bin.txt\"\r\nCOPY \"" + (app / "STP1A2B/tool").string() +
                "\" \"lib\"\r\nCOPY STP1A2B/tool readme.txt"),
            kExitApplied)
      << Log();
  EXPECT_EQ(Everything(), expected);
}

// The three targets are a relative file, an absolute folder with its contents, and a name that
// never existed. The last counts as done, not as a failure.
TEST_F(SetupRunnerTest, DeleteRemovesFilesAndFoldersAndTakesAbsenceAsDone) {
  auto expected = Everything();
  expected.erase("app/readme.txt");
  expected.erase("app/data");
  expected.erase("app/data/settings.txt");

  EXPECT_EQ(Run("DELETE \"readme.txt\"\r\nDELETE \"" + (app / "data").string() +
                "\"\r\nDELETE \"never-there\""),
            kExitApplied)
      << Log();
  EXPECT_EQ(Everything(), expected);
  EXPECT_TRUE(Contains(Log(), "ok: DELETE \"never-there\" (there was nothing to delete)")) << Log();
}

// One script line run alone, with the fragment its failure must log.
struct OutsideLine {
  const char* Name;
  const char* Line;  // "{ROOT}" and "{APP}" stand for the folders
  const char* Reason;
};

// Tests are listed under the row's name.
void PrintTo(const OutsideLine& row, std::ostream* out) {
  *out << row.Name;
}

class OutsideTest : public SetupRunnerTest, public ::testing::WithParamInterface<OutsideLine> {};

// Every row must fail and leave the tree as it was. The archive and x.txt exist so the line fails
// because of its target, not a missing source. The link app/up leads to root, so "{APP}/up/app"
// names app itself and "{APP}/up/x.txt" lands in root, though both read as paths inside app.
TEST_P(OutsideTest, IsRefusedAndChangesNothing) {
  testing::WriteArchive(Archive(), ArchiveKind::TarGz, {FileEntry("evil.txt", "x")});
  WriteFileText(app / "STP1A2B/x.txt", "x");
  fs::create_directory_symlink(root.Path(), app / "up");
  std::string line = GetParam().Line;
  // Every occurrence of each name is replaced, not only the first, so a line naming {APP} twice
  // gets both.
  for (const auto& [name, path] : {std::pair{std::string("{ROOT}"), root.Path().string()},
                                   std::pair{std::string("{APP}"), app.string()}}) {
    for (auto at = line.find(name); at != std::string::npos; at = line.find(name)) {
      line.replace(at, name.size(), path);
    }
  }
  const auto before = Everything();

  EXPECT_EQ(Run(line), kExitUpdateFailed);

  EXPECT_EQ(Everything(), before);
  EXPECT_TRUE(Contains(Log(), GetParam().Reason)) << Log();
}

// The rows cover targets outside app named absolutely, by "..", or through the link up. They also
// cover deleting app itself as "{APP}/lib/.." or through up, and touching the log or the update
// lock by any name. The last row deletes lib/.zsetup-old-1-0, which is refused by its name even
// though it does not exist.
INSTANTIATE_TEST_SUITE_P(
    Table, OutsideTest,
    ::testing::Values(
        OutsideLine{"ExtractBeside", "EXTRACT \"{APP}/STP1A2B/update.tar.gz\" \"{ROOT}\"",
                    "lies outside the application folder"},
        OutsideLine{"ExtractUp", "EXTRACT \"STP1A2B/update.tar.gz\" \"../elsewhere\"",
                    "lies outside the application folder"},
        OutsideLine{"CopyOut", "COPY \"STP1A2B/x.txt\" \"{ROOT}/x.txt\"",
                    "lies outside the application folder"},
        OutsideLine{"CopyThroughALink", "COPY \"STP1A2B/x.txt\" \"{APP}/up/x.txt\"",
                    "lies outside the application folder"},
        OutsideLine{"DeleteOut", "DELETE \"{ROOT}/outside.txt\"",
                    "lies outside the application folder"},
        OutsideLine{"DeleteTheApplication", "DELETE \"{APP}/lib/..\"", "application folder itself"},
        OutsideLine{"DeleteTheApplicationByAnotherName", "DELETE \"{APP}/up/app\"",
                    "application folder itself"},
        OutsideLine{"DeleteTheLog", "DELETE \"zsetup.log\"", "zsetup's log"},
        OutsideLine{"DeleteTheLogByAnotherName", "DELETE \"{APP}/up/app/zsetup.log\"",
                    "zsetup's log"},
        OutsideLine{"CopyOverTheLog", "COPY \"STP1A2B/x.txt\" \"{APP}/zsetup.log\"",
                    "zsetup's log"},
        OutsideLine{"ExtractOverTheLog", "EXTRACT \"STP1A2B/update.tar.gz\" \"zsetup.log\"",
                    "zsetup's log"},
        OutsideLine{"DeleteTheLock", "DELETE \".varnolt-update.lock\"", "update lock"},
        OutsideLine{"DeleteAWorkingEntry", "DELETE \"lib/.zsetup-old-1-0\"",
                    "a name of zsetup's own"}),
    [](const auto& row) { return std::string(row.param.Name); });

// A 300-byte name exceeds the 255-byte limit that common Linux file systems put on one path
// component, so the system call fails with ENAMETOOLONG, whose C library text is "File name too
// long". The runner must treat that like any other failure.
TEST_F(SetupRunnerTest, ANameTooLongForTheFileSystemIsAFailureLikeAnyOther) {
  WriteFileText(app / "STP1A2B/x.txt", "x");
  const std::string longName(300, 'n');
  const auto before = Everything();

  for (const std::string& line :
       {"DELETE \"" + longName + "/x\"", "COPY \"STP1A2B/x.txt\" \"lib/" + longName + "\""}) {
    // The first 20 characters are enough to tell the two lines apart.
    SCOPED_TRACE(line.substr(0, 20));
    EXPECT_EQ(Run(line + "\r\nRUN \"varnolt\""), kExitUpdateFailed);
    EXPECT_EQ(Everything(), before);
    EXPECT_TRUE(Contains(Log(), "File name too long")) << Log();
    EXPECT_TRUE(testing::WaitForStandIn(Marker()).Started);
    // Removing the marker and the log lets the second line's checks see only its own start and its
    // own log lines.
    fs::remove(Marker());
    fs::remove(app / kLogFileName);
  }
}

TEST_F(SetupRunnerTest, RunStartsTheProgramDetached) {
  EXPECT_EQ(Run("RUN \"varnolt\""), kExitApplied) << Log();

  // start holds the fields of the /proc stat line that the started program wrote.
  const auto start = testing::WaitForStandIn(Marker());
  ASSERT_TRUE(start.Started);
  EXPECT_NE(start.SessionId, getsid(0));  // a session of its own
  EXPECT_EQ(start.Terminal, 0);           // without a terminal
}

// A RUN that cannot start fails the update, yet the REMOVESETUP after it still runs.
TEST_F(SetupRunnerTest, RunOfAMissingProgramIsReported) {
  EXPECT_EQ(Run("RUN \"missing\"\r\nREMOVESETUP"), kExitUpdateFailed);
  EXPECT_TRUE(Contains(Log(), "FAILED: RUN \"missing\": cannot start")) << Log();
  EXPECT_TRUE(Contains(Log(), "ok: REMOVESETUP")) << Log();
}

TEST_F(SetupRunnerTest, RemoveSetupTouchesOnlyDownloadFoldersDirectlyInside) {
  for (const char* name : {"STP0", "STPabc12", "data/STP12"}) {
    fs::create_directories(app / name);
    WriteFileText(app / name / "file", "x");
  }
  for (const char* name : {"STP", "STPXYZ", "STP12.tmp", "xSTP12"}) {
    fs::create_directory(app / name);
  }
  WriteFileText(app / "STP77", "a file, not a folder");
  fs::create_directories(root.Path() / "elsewhere");
  WriteFileText(root.Path() / "elsewhere/file", "x");
  fs::create_directory_symlink(root.Path() / "elsewhere", app / "STP99");
  // STP1A2B and zsetup are also removed, but Everything ignores them, hence the two checks at the
  // end.
  auto expected = Everything();
  expected.erase("app/STP0");
  expected.erase("app/STP0/file");
  expected.erase("app/STPabc12");
  expected.erase("app/STPabc12/file");

  EXPECT_EQ(Run("REMOVESETUP"), kExitApplied) << Log();

  EXPECT_EQ(Everything(), expected);
  EXPECT_FALSE(fs::exists(app / "zsetup"));
  EXPECT_FALSE(fs::exists(app / "STP1A2B"));
}

// 40 + 15 = 55 s leaves 5 s of the 60 s allowance, so the third SLEEP 60 waits 5 s and the fourth
// waits 0 s. Each is still logged as ok.
TEST_F(SetupRunnerTest, AllPausesTogetherWaitAMinuteAtMost) {
  EXPECT_EQ(Run("SLEEP 40\r\nSLEEP 15\r\nSLEEP 60\r\nSLEEP 60"), kExitApplied) << Log();

  EXPECT_EQ(sleeps, (std::vector<unsigned>{40, 15, 5, 0}));
  EXPECT_TRUE(Contains(Log(),
                       "ok: SLEEP 60 (waited 5 s: the pauses of one update wait 60 s at "
                       "most together)"))
      << Log();
}

// Opening a FIFO for reading blocks until a writer appears, so reading it would hang this test.
// EXTRACT and COPY must both refuse it by its type, and both messages are checked after both runs.
TEST_F(SetupRunnerTest, AFifoIsRefusedWithoutWaitingOnIt) {
  ASSERT_EQ(mkfifo(Archive("pipe.tar.gz").c_str(), 0644), 0);
  const auto before = Everything();

  EXPECT_EQ(Run("EXTRACT \"" + Archive("pipe.tar.gz").string() + "\" \"" + app.string() + "\""),
            kExitUpdateFailed);
  EXPECT_EQ(Run("COPY \"" + Archive("pipe.tar.gz").string() + "\" \"lib\""), kExitUpdateFailed);

  EXPECT_EQ(Everything(), before);
  EXPECT_TRUE(Contains(Log(), "is not an ordinary file")) << Log();
  EXPECT_TRUE(Contains(Log(), "is not a file")) << Log();
}

// The gzip trailer's checksum and length are checked: an archive whose data was changed
// after it was packed is refused, though every tar header in it is sound.
TEST_F(SetupRunnerTest, AGzipWithAWrongChecksumOrLengthChangesNothing) {
  // The last 8 bytes of a gzip stream are the CRC-32 of the unpacked data and then its length
  // modulo 2^32, each 4 bytes little-endian. fromEnd 8 hits the checksum's first byte, and fromEnd
  // 3 hits the length's second byte.
  for (const std::size_t fromEnd : {std::size_t{8}, std::size_t{3}}) {
    SCOPED_TRACE(fromEnd == 8 ? "checksum" : "length");
    // The archive is rewritten on each pass, so the second flip starts from a sound file.
    testing::WriteArchive(Archive(), ArchiveKind::TarGz,
                          {FileEntry("readme.txt", "new readme"), FileEntry("lib/a.so", "a")});
    std::string bytes = ReadFileText(Archive());
    // XOR with 0x5A changes four bits of that byte, so the stored value no longer matches the
    // data.
    bytes[bytes.size() - fromEnd] ^= 0x5A;
    WriteFileText(Archive(), bytes);
    const auto before = Everything();

    EXPECT_EQ(Run("EXTRACT \"" + Archive().string() + "\" \"" + app.string() + "\""),
              kExitUpdateFailed);

    EXPECT_EQ(Everything(), before);
    EXPECT_TRUE(Contains(Log(), "the archive is damaged")) << Log();
  }
}

}  // namespace
}  // namespace varnolt::setup
