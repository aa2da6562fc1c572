// The update description: its reading rules, its outcomes, version comparison and the
// texts shown for date and size.

#include "update/update_descriptor.h"

#include <gtest/gtest.h>

#include "tests/support/temporary_folder.h"

namespace varnolt::update {
namespace {

using varnolt::testing::TemporaryFolder;
using varnolt::testing::WriteFileText;

// The Settings section on its own. Rows join it to kProduct or to a variant of it, so that each
// row changes one piece of the file.
constexpr char kStub[] = "[Settings]\nStub=http://h/zsetup\n";
// The smallest product section that loads. Version, Modified and Location are all present here,
// and the rows below that leave out any one of them end as ProductNotListed.
constexpr char kProduct[] = "[Varnolt]\nVersion=1.03\nModified=20050315\nLocation=http://h/a.zip\n";

// One row of the load table. A row whose Outcome is not Loaded passes an empty descriptor, because
// its fields are never compared.
struct LoadCase {
  const char* Name;
  std::string Text;
  DescriptorOutcome Outcome;
  UpdateDescriptor Expected;  // compared when Loaded
};

// Lets gtest name a failing row by Name instead of dumping its bytes.
void PrintTo(const LoadCase& loadCase, std::ostream* out) {
  *out << loadCase.Name;
}

// Stub and Location are fixed to the values in kStub and kProduct. Critical and Size default to 0,
// which is what the Complete row expects when neither entry is written.
UpdateDescriptor Expected(std::string version, std::string modified, std::int32_t critical = 0,
                          std::int32_t size = 0) {
  UpdateDescriptor descriptor;
  descriptor.Stub = "http://h/zsetup";
  descriptor.Version = std::move(version);
  descriptor.Modified = std::move(modified);
  descriptor.Location = "http://h/a.zip";
  descriptor.Critical = critical;
  descriptor.Size = size;
  return descriptor;
}

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

// The outcome is asserted first. A row with the wrong outcome therefore stops before any field is
// compared.
TEST_P(LoadTest, ReadsTheEntriesInOrderWithTheProfileRules) {
  TemporaryFolder folder;
  WriteFileText(folder.Path() / "updater1.tmpdat", GetParam().Text);
  const LoadedDescriptor loaded = LoadUpdateDescriptor(folder / "updater1.tmpdat", "Varnolt");
  ASSERT_EQ(loaded.Outcome, GetParam().Outcome);
  if (loaded.Outcome != DescriptorOutcome::Loaded) {
    return;
  }
  const UpdateDescriptor& actual = loaded.Descriptor;
  const UpdateDescriptor& expected = GetParam().Expected;
  EXPECT_EQ(actual.Stub, expected.Stub);
  EXPECT_EQ(actual.Version, expected.Version);
  EXPECT_EQ(actual.Modified, expected.Modified);
  EXPECT_EQ(actual.Location, expected.Location);
  EXPECT_EQ(actual.Critical, expected.Critical);
  EXPECT_EQ(actual.Size, expected.Size);
  // The digests are compared on every loaded row, so every row except Digests expects them left at
  // their default.
  EXPECT_EQ(actual.StubSha256, expected.StubSha256);
  EXPECT_EQ(actual.ArchiveSha256, expected.ArchiveSha256);
}

// 64 characters is the length of a SHA-256 hex digest. Lower-case 'a' for the stub and upper-case
// 'B' for the archive show that each value is kept as written, case included.
UpdateDescriptor WithDigests() {
  UpdateDescriptor descriptor = Expected("1.03", "20050315");
  descriptor.StubSha256 = std::string(64, 'a');
  descriptor.ArchiveSha256 = std::string(64, 'B');
  return descriptor;
}

// Reading rules shown by the rows: a Stub that is only blanks counts as missing, and so does a
// page with no sections at all. A 25-digit Version is cut to 19 characters and a 10-character
// Modified to 9. Critical=yes reads as 0, and Size=500 bytes reads its leading 500. Critical=-3
// stays negative, while Size=99999999999 is held at 2147483647, the largest int32.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, LoadTest,
    ::testing::Values(
        LoadCase{"Complete", std::string(kStub) + kProduct, DescriptorOutcome::Loaded,
                 Expected("1.03", "20050315")},
        LoadCase{"NoStub", kProduct, DescriptorOutcome::SetupProgramNotListed, {}},
        LoadCase{"EmptyStub",
                 std::string("[Settings]\nStub=  \n") + kProduct,
                 DescriptorOutcome::SetupProgramNotListed,
                 {}},
        LoadCase{"NotADescriptorAtAll",
                 "<html><body>Not found</body></html>",
                 DescriptorOutcome::SetupProgramNotListed,
                 {}},
        LoadCase{"NoProductSection", kStub, DescriptorOutcome::ProductNotListed, {}},
        LoadCase{"NoModified",
                 std::string(kStub) + "[Varnolt]\nVersion=1.03\nLocation=http://h/a.zip\n",
                 DescriptorOutcome::ProductNotListed,
                 {}},
        LoadCase{"NoVersion",
                 std::string(kStub) + "[Varnolt]\nModified=20050315\nLocation=http://h/a.zip\n",
                 DescriptorOutcome::ProductNotListed,
                 {}},
        LoadCase{"NoLocation",
                 std::string(kStub) + "[Varnolt]\nVersion=1.03\nModified=20050315\n",
                 DescriptorOutcome::ProductNotListed,
                 {}},
        LoadCase{"OtherProductOnly",
                 std::string(kStub) + "[Other]\nVersion=1.03\nModified=1\nLocation=x\n",
                 DescriptorOutcome::ProductNotListed,
                 {}},
        // Names in any case, blanks around names and values, quotes, CR LF lines.
        LoadCase{"ProfileRules",
                 "[ settings ]\r\n  STUB = \"http://h/zsetup\"  \r\n[VARNOLT]\r\n"
                 "version='1.03'\r\n Modified =\t20050315\r\nlocation= http://h/a.zip\r\n"
                 "CRITICAL= 2 \r\nsize=\"2097152\"\r\n",
                 DescriptorOutcome::Loaded, Expected("1.03", "20050315", 2, 2097152)},
        LoadCase{"Cuts",
                 std::string(kStub) +
                     "[Varnolt]\nVersion=1234567890123456789012345\nModified=2005031599\n"
                     "Location=http://h/a.zip\n",
                 DescriptorOutcome::Loaded, Expected("1234567890123456789", "200503159")},
        LoadCase{"NumbersFromTheirStart",
                 std::string(kStub) + kProduct + "Critical=yes\nSize=500 bytes\n",
                 DescriptorOutcome::Loaded, Expected("1.03", "20050315", 0, 500)},
        LoadCase{"NegativeAndHugeNumbers",
                 std::string(kStub) + kProduct + "Critical=-3\nSize=99999999999\n",
                 DescriptorOutcome::Loaded, Expected("1.03", "20050315", -3, 2147483647)},
        LoadCase{"Digests",
                 std::string(kStub) + "StubSha256=" + std::string(64, 'a') + "\n" + kProduct +
                     "Sha256=" + std::string(64, 'B') + "\n",
                 DescriptorOutcome::Loaded, WithDigests()}),
    [](const ::testing::TestParamInfo<LoadCase>& caseInfo) { return caseInfo.param.Name; });

// The stub written here is 9 + 3000 = 3009 characters long, and only its first 2047 survive.
TEST(LoadTest, AStubLongerThanItsBufferIsCutTo2047Characters) {
  TemporaryFolder folder;
  const std::string longStub = "http://h/" + std::string(3000, 'x');
  WriteFileText(folder.Path() / "d", "[Settings]\nStub=" + longStub + "\n" + kProduct);
  EXPECT_EQ(LoadUpdateDescriptor(folder / "d", "Varnolt").Descriptor.Stub,
            longStub.substr(0, 2047));
}

// A file that cannot be opened gives the same outcome as a file with no Stub entry.
TEST(LoadTest, AMissingFileListsNoSetupProgram) {
  EXPECT_EQ(LoadUpdateDescriptor("/nonexistent/updater1.tmpdat", "Varnolt").Outcome,
            DescriptorOutcome::SetupProgramNotListed);
}

// ReadUpdateLine(n) returns the UpdateN entry of the product section. Entry names match in any
// case and blanks around values are trimmed, as in "update2 = ". Placeholders such as {TEMP} and
// {APPDIR} come back unreplaced, and the missing Update3 reads as an empty string.
TEST(ReadUpdateLineTest, LinesUpToTheFirstGapCountAndKeepTheirPlaceholders) {
  TemporaryFolder folder;
  WriteFileText(folder.Path() / "d", std::string(kStub) + kProduct +
                                         "Update1=EXTRACT \"{TEMP}\\a.zip\" \"{APPDIR}\"\n"
                                         "update2 =  DELETE \"x\"  \nUpdate4=COPY a b\n");
  EXPECT_EQ(ReadUpdateLine(folder / "d", "Varnolt", 1), "EXTRACT \"{TEMP}\\a.zip\" \"{APPDIR}\"");
  EXPECT_EQ(ReadUpdateLine(folder / "d", "Varnolt", 2), "DELETE \"x\"");
  EXPECT_EQ(ReadUpdateLine(folder / "d", "Varnolt", 3), "");
  EXPECT_EQ(ReadUpdateLine(folder / "d", "Varnolt", 4), "COPY a b");
}

struct VersionCase {
  const char* Release;
  const char* Program;
  bool Newer;
};

// Only the leading number of each text is compared. So "1.1" beats "1.02", "1.020" equals 1.02,
// and "1.2.5" reads as 1.2, which makes it newer than 1.19 but not than 1.2. Text with no number
// reads as 0: "v2" is not newer, while "2" against an empty program is. A leading '+' or '-' and a
// bare ".5" are read as numbers.
TEST(IsNewerReleaseTest, ComparesTheLeadingNumbers) {
  for (const VersionCase versionCase : {
           VersionCase{"1.03", "1.02", true},
           VersionCase{"1.1", "1.02", true},
           VersionCase{"1.02", "1.02", false},
           VersionCase{"1.020", "1.02", false},
           VersionCase{"1.01", "1.02", false},
           VersionCase{"1.2.5", "1.2", false},  // reads as 1.2
           VersionCase{"1.2.5", "1.19", true},
           VersionCase{"v2", "1.02", false},  // no number: 0
           VersionCase{"2", "", true},
           VersionCase{"+1.5", "1.02", true},
           VersionCase{"-3", "1.02", false},
           VersionCase{".5", "0.4", true},
           VersionCase{"12345678901234567890", "1.02", true},
       }) {
    // The cases share one test body, so the streamed text names the pair that failed.
    EXPECT_EQ(IsNewerRelease(versionCase.Release, versionCase.Program), versionCase.Newer)
        << versionCase.Release << " against " << versionCase.Program;
  }
}

// FormatReleaseDate turns YYYYMMDD into "DD Mon YYYY". When the month has no name, an empty name
// stands between the two blanks. Short inputs still give text, for example "2005" gives "05
// 2005".
TEST(FormatTest, DateAndSizeTexts) {
  EXPECT_EQ(FormatReleaseDate("20050315"), "15 Mar 2005");
  EXPECT_EQ(FormatReleaseDate("20051201"), "01 Dec 2005");
  EXPECT_EQ(FormatReleaseDate("20051301"), "01  2005");  // month 13: no name, both blanks
  EXPECT_EQ(FormatReleaseDate("20050001"), "01  2005");
  EXPECT_EQ(FormatReleaseDate("2005"), "05  2005");
  EXPECT_EQ(FormatReleaseDate("7"), "7  7");

  // Sizes are whole kilobytes cut toward zero: 500 gives 0, 2097152 gives 2048 and -2048 gives -2.
  // A size of 0 gives no text at all.
  EXPECT_EQ(FormatReleaseSize(0), "");
  EXPECT_EQ(FormatReleaseSize(500), ", 0 kb.");
  EXPECT_EQ(FormatReleaseSize(2048 * 1024), ", 2048 kb.");
  EXPECT_EQ(FormatReleaseSize(-2048), ", -2 kb.");
}

}  // namespace
}  // namespace varnolt::update
