/*
 * Tests the platform's file search. The pattern matcher is checked case by case, then
 * MatchesOrdinaryFile is run against real entries in a temporary folder. A plain path counts only
 * if it names a visible ordinary file or a link to one. A path with wildcards or a trailing slash
 * counts if its folder holds at least one such file matching the pattern. Entries hidden by a
 * leading dot or by the hidden extended attribute do not count.
 */
#include "platform/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/file_attributes.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::platform {
namespace {

using testing::TemporaryFolder;

// Any content serves, since the tests look only at name, type and attributes.
void Touch(const std::string& path) {
  testing::WriteFileBytes(path, {1, 2, 3});
}

TEST(SearchPattern, MatchesStarsQuestionMarksAndTheAnyExtensionRule) {
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Matches;
  };
  // The rows expect case-sensitive matching and "?" as exactly one character. "*.*" also matches a
  // name without a dot, while "[ab]" is literal text, not a set.
  const Case cases[] = {
      {"*.wav", "side-a.wav", true},
      {"*.wav", "side-a.WAV", false},
      {"*.wav", "side-a.wave", false},
      {"side-?.wav", "side-b.wav", true},
      {"side-?.wav", "side-.wav", false},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"read*.*", "README", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "ab_", false},
      {"[ab].wav", "[ab].wav", true},
      {"[ab].wav", "a.wav", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesSearchPattern(c.Pattern, c.Name), c.Matches)
        << c.Pattern << " against " << c.Name;
  }
}

TEST(FileSearch, CountsOnlyVisibleOrdinaryFiles) {
  TemporaryFolder folder;
  Touch(folder / "take.wav");
  Touch(folder / ".hidden.wav");
  std::filesystem::create_directory(folder / "folder.wav");
  // The link counts as an ordinary file, so links are followed to their target.
  std::filesystem::create_symlink(folder / "take.wav", folder / "link.wav");

  EXPECT_TRUE(MatchesOrdinaryFile(folder / "take.wav"));
  EXPECT_TRUE(MatchesOrdinaryFile(folder / "link.wav"));
  EXPECT_FALSE(MatchesOrdinaryFile(folder / ".hidden.wav"));
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "folder.wav"));
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "missing.wav"));
  EXPECT_FALSE(MatchesOrdinaryFile(""));
  // A character device is not an ordinary file.
  EXPECT_FALSE(MatchesOrdinaryFile("/dev/null"));
}

TEST(FileSearch, HiddenAttributeInExtendedAttributesHidesAFile) {
  TemporaryFolder folder;
  const std::string file = folder / "marked.wav";
  Touch(file);
  // The test is skipped rather than failed where extended attributes are unsupported.
  if (!SetHiddenAttribute(file)) {
    GTEST_SKIP() << "the temporary folder's file system refuses extended attributes";
  }
  EXPECT_FALSE(MatchesOrdinaryFile(file));
  // The only .wav in the folder is hidden by its attribute, so the wildcard search finds nothing.
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "*.wav"));
}

TEST(FileSearch, WildcardsAndTrailingSlashSearchTheFolder) {
  TemporaryFolder folder;
  // There are three folders, one case each: only a hidden file, only a subfolder with a matching
  // name, and one ordinary file.
  std::filesystem::create_directory(folder / "only-hidden");
  Touch(folder / "only-hidden/.secret.wav");
  std::filesystem::create_directory(folder / "only-folders");
  std::filesystem::create_directory(folder / "only-folders/sub.wav");
  std::filesystem::create_directory(folder / "one-file");
  Touch(folder / "one-file/side-a.wav");

  EXPECT_TRUE(MatchesOrdinaryFile(folder / "one-file/*.wav"));
  EXPECT_TRUE(MatchesOrdinaryFile(folder / "one-file/side-?.wav"));
  // A trailing slash searches the folder for any visible ordinary file.
  EXPECT_TRUE(MatchesOrdinaryFile(folder / "one-file/"));
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "one-file/*.mp3"));
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "only-hidden/*.wav"));
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "only-hidden/"));
  // "*" matches sub.wav, but it is a folder.
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "only-folders/*"));
  EXPECT_FALSE(MatchesOrdinaryFile(folder / "missing-folder/*.wav"));
}

}  // namespace
}  // namespace varnolt::platform
