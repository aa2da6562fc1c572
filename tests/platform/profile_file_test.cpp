/*
 * Tests the INI-style profile functions against real files in a temporary folder. Reads find
 * sections and keys in any letter case and fall back to a default. A ProfileText parsed from
 * memory must answer exactly as the file readers do. Writes edit one line in place and save with
 * LF breaks, section removal takes every same-named section, texts that would span lines are
 * refused, and a failed write leaves the file untouched. Each test writes its own file, calls the
 * functions and compares the returned strings or the exact file text.
 */
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/temporary_folder.h"

namespace varnolt::platform {
namespace {

using testing::ReadFileText;
using testing::TemporaryFolder;
using testing::WriteFileText;

// Buffer size passed to the readers; a value comes back cut to one byte less, so 1500 bytes read
// as 1023.
constexpr std::size_t kBuffer = 1024;

TEST(ProfileFile, ReadsSectionsAndKeysWithoutRegardToCaseFromLfAndCrLfFiles) {
  TemporaryFolder folder;
  // The same checks run once with LF and once with CR LF breaks, so the line end must be stripped
  // before key and value are split; a leftover CR would make "Empty" read as "\r" instead of "".
  for (const std::string lineBreak : {"\n", "\r\n"}) {
    const std::string path = folder / "settings.ini";
    WriteFileText(path, "[Other]" + lineBreak + "Key=other" + lineBreak + "[SeTTings]" + lineBreak +
                            "LastWave=/rec/a b.wav" + lineBreak + " spaced =  kept as is " +
                            lineBreak + "Empty=" + lineBreak);
    EXPECT_EQ(ReadProfileString(path, "settings", "lastwave", "-", kBuffer), "/rec/a b.wav");
    // Only the key is trimmed: " spaced " matches "Spaced", while the value keeps its two leading
    // spaces and its trailing one.
    EXPECT_EQ(ReadProfileString(path, "SETTINGS", "Spaced", "-", kBuffer), "  kept as is ");
    EXPECT_EQ(ReadProfileString(path, "Settings", "Empty", "-", kBuffer), "");
    // Key exists only in [Other], so the lookup is bound to the named section and the default
    // comes back.
    EXPECT_EQ(ReadProfileString(path, "Settings", "Key", "-", kBuffer), "-");
    EXPECT_EQ(ReadProfileString(path, "Missing", "Key", "-", kBuffer), "-");
  }
  // A file that does not exist gives the default, not an error.
  EXPECT_EQ(ReadProfileString(folder / "absent.ini", "Settings", "Key", "fallback", kBuffer),
            "fallback");
}

// Text held in memory reads exactly as the same text in a file does.
TEST(ProfileFile, TextInMemoryReadsAsTheFileWould) {
  TemporaryFolder folder;
  const std::string text =
      "[Product]\r\n Version = \"1.03\" \r\nSize=  2048 kb\r\n[product]\r\nLate=x\r\n"
      "Critical=word\r\n";
  const std::string path = folder / "d.ini";
  WriteFileText(path, text);
  const ProfileText memory(text);
  // "Late" sits in a second section, [product], which has the same name in another case, and
  // "Missing" is absent, so both the lookup across sections and the default are compared.
  for (const auto* key : {"version", "Size", "Late", "Critical", "Missing"}) {
    // A buffer of 5 keeps at most 4 bytes, so memory and file must also cut values in the same
    // place.
    EXPECT_EQ(memory.Value("PRODUCT", key, "-", 5, ProfileValueForm::Classic),
              ReadProfileValue(path, "PRODUCT", key, "-", 5, ProfileValueForm::Classic))
        << key;
    EXPECT_EQ(memory.Int("product", key, -1), ReadProfileInt(path, "product", key, -1)) << key;
  }
  // In Classic form the quotes and the spaces around "1.03" are removed.
  EXPECT_EQ(memory.Value("Product", "Version", "", kBuffer, ProfileValueForm::Classic), "1.03");
  // Int takes the leading number of "  2048 kb" and ignores the spaces before it and the text
  // after it.
  EXPECT_EQ(memory.Int("Product", "Size", 0), 2048);
}

TEST(ProfileFile, CutsValuesToTheBufferLessOneWithoutSplittingACharacter) {
  TemporaryFolder folder;
  const std::string path = folder / "settings.ini";
  ASSERT_TRUE(WriteProfileString(path, "S", "Long", std::string(1500, 'x')));
  EXPECT_EQ(ReadProfileString(path, "S", "Long", "", kBuffer), std::string(1023, 'x'));
  // "é" is two bytes in UTF-8: a cut at 1023 bytes would fall inside the last one.
  std::string accents;
  for (int i = 0; i < 600; ++i) {
    accents += "\xC3\xA9";
  }
  ASSERT_TRUE(WriteProfileString(path, "S", "Accents", accents));
  // 600 two-byte characters make 1200 bytes; a 1023-byte cut would end inside the 512th character,
  // so the read stops at 1022 bytes, which is 511 whole characters.
  EXPECT_EQ(ReadProfileString(path, "S", "Accents", "", kBuffer), accents.substr(0, 1022));
}

TEST(ProfileFile, WritesChangeOnlyTheirLineAndSaveWithLf) {
  TemporaryFolder folder;
  const std::string path = folder / "settings.ini";
  WriteFileText(path,
                "; written by hand\r\n[Settings]\r\nlastwave=old\r\nOther=1\r\n\r\n[Keep]\r\n"
                "stray line\r\nA=1\r\n");
  // The key matches "lastwave" without regard to case, and the line is rewritten with the caller's
  // spelling.
  ASSERT_TRUE(WriteProfileString(path, "settings", "LastWave", "new"));
  // A new key goes after the section's last key line, "Other=1", and before the blank line that
  // leads to [Keep].
  ASSERT_TRUE(WriteProfileString(path, "Settings", "Added", "2"));
  // A missing section is appended at the end of the file; only the first '=' splits a line, so the
  // value "x=y" reads back whole.
  ASSERT_TRUE(WriteProfileString(path, "Fresh", "1", "x=y"));
  // Every CR LF became LF, while the comment line and the stray line are kept as they were.
  EXPECT_EQ(ReadFileText(path),
            "; written by hand\n[Settings]\nLastWave=new\nOther=1\nAdded=2\n\n[Keep]\n"
            "stray line\nA=1\n[Fresh]\n1=x=y\n");
  EXPECT_EQ(ReadProfileString(path, "Fresh", "1", "", kBuffer), "x=y");
}

TEST(ProfileFile, RemovingASectionTakesEveryLineOfItAndOfItsNamesakes) {
  TemporaryFolder folder;
  const std::string path = folder / "settings.ini";
  WriteFileText(path, "[List]\n1=a\n4=d\n[Keep]\nA=1\n[list]\n9=z\n");
  // The name matches both [List] and [list] without regard to case, and every key under each goes
  // with its header.
  ASSERT_TRUE(RemoveProfileSection(path, "LIST"));
  EXPECT_EQ(ReadFileText(path), "[Keep]\nA=1\n");
  // Removing from a file that does not exist succeeds without creating the file.
  EXPECT_TRUE(RemoveProfileSection(folder / "absent.ini", "List"));
  EXPECT_FALSE(std::filesystem::exists(folder / "absent.ini"));
}

TEST(ProfileFile, RefusesTextsThatCannotStayOnOneLine) {
  TemporaryFolder folder;
  const std::string path = folder / "settings.ini";
  // Baseline contents that each refused write below must leave intact.
  ASSERT_TRUE(WriteProfileString(path, "S", "Key", "kept"));
  EXPECT_FALSE(WriteProfileString(path, "S", "Key", "two\nlines"));
  EXPECT_FALSE(WriteProfileString(path, "S", "Key", "carriage\rreturn"));
  // A ']' in a section name or an '=' in a key would not read back as the same name, so these
  // writes are refused too.
  EXPECT_FALSE(WriteProfileString(path, "S]", "Key", "v"));
  EXPECT_FALSE(WriteProfileString(path, "S", "K=ey", "v"));
  EXPECT_EQ(ReadFileText(path), "[S]\nKey=kept\n");
}

TEST(ProfileFile, AWriteToAnUnwritableFileFails) {
  // No folder can be made under /proc, so the write must report failure instead of throwing.
  EXPECT_FALSE(WriteProfileString("/proc/no-such-folder/settings.ini", "S", "Key", "v"));
}

// A write that the disk cannot take (here a file-size limit in a child process) fails and
// leaves the file as it was, never cut off half-way.
TEST(ProfileFile, FailedWriteLeavesTheFileAsItWas) {
  TemporaryFolder folder;
  const std::string path = folder / "settings.ini";
  WriteFileText(path, "[Settings]\nLastWave=/rec/a.wav\n");
  // The file-size limit is set in a forked child so it does not hold for the rest of the test
  // process.
  const pid_t child = fork();
  if (child == 0) {
    // With SIGXFSZ ignored, going over the limit makes the write call fail instead of killing the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    // The new file would be 31 original bytes plus the 212-byte "LastFolder=" line, 243 in all,
    // well over 64.
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code is inverted: 0 means the write returned false, which is what the parent
    // expects.
    _exit(WriteProfileString(path, "Settings", "LastFolder", std::string(200, 'f')) ? 1 : 0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write reports failure";
  EXPECT_EQ(ReadFileText(path), "[Settings]\nLastWave=/rec/a.wav\n");
  // No other entry may remain in the folder besides the settings file.
  EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"settings.ini"}) << "nothing left over";
}

}  // namespace
}  // namespace varnolt::platform
