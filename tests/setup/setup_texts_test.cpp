// The log's words for the failure records whose text carries more than the path: the
// second value must land where the text names it.

#include "setup/setup_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace varnolt::setup {
namespace {

TEST(SetupTexts, NoFailureHasNoText) {
  EXPECT_EQ(SetupFailureText({}), "");
}

TEST(SetupTexts, TheSecondValueIsNamedWhereTheTextSaysIt) {
  EXPECT_EQ(SetupFailureText({SetupFailureKind::OutsideFolder, 0, "/etc/x", "/app"}),
            "\"/etc/x\" lies outside the application folder \"/app\"");
  EXPECT_EQ(SetupFailureText({SetupFailureKind::ArchiveDamaged, 0, "", "cut off"}),
            "the archive is damaged: cut off");
  EXPECT_EQ(SetupFailureText({SetupFailureKind::TooManyEntries, 0, "", "100000"}),
            "the archive holds more than 100000 entries");
  EXPECT_EQ(SetupFailureText({SetupFailureKind::PutBack, ENOSPC, "/app/a", "/app/.zsetup-old-1"}),
            "cannot put back \"/app/a\": " + std::string(std::strerror(ENOSPC)) +
                " (it is kept as \"/app/.zsetup-old-1\")");
}

// A refused entry is named as the archive names it, before why it is refused, whether the
// refusal is the entry's own or one of the protected names.
TEST(SetupTexts, ARefusedEntryIsNamedFirst) {
  SetupFailure climbing(SetupFailureKind::ClimbingEntry);
  climbing.Entry = "../evil.txt";
  EXPECT_EQ(SetupFailureText(climbing),
            "entry \"../evil.txt\" refused: its path leads out of the folder with \"..\"");
  SetupFailure log(SetupFailureKind::ProtectedLog, 0, "/app/zsetup.log");
  log.Entry = "zsetup.log";
  EXPECT_EQ(SetupFailureText(log),
            "entry \"zsetup.log\" refused: \"/app/zsetup.log\" is zsetup's log, which no update "
            "may write, replace or delete");
}

// The archive library's own text leads; the system's reason follows unless the library
// said it already, and a fallback stands in where the library said nothing.
TEST(SetupTexts, TheLibrarysTextGetsTheSystemsReasonOnce) {
  const std::string full = std::strerror(ENOSPC);
  EXPECT_EQ(SetupFailureText({SetupFailureKind::WriteEntryData, ENOSPC, "", "Write failed"}),
            "cannot unpack: Write failed (" + full + ")");
  EXPECT_EQ(SetupFailureText({SetupFailureKind::WriteEntryData, ENOSPC, "", "Write: " + full}),
            "cannot unpack: Write: " + full);
  EXPECT_EQ(SetupFailureText({SetupFailureKind::WriteEntryData, 0, "", ""}),
            "cannot unpack: cannot write");
  EXPECT_EQ(SetupFailureText({SetupFailureKind::ArchiveNotOpened, 0, "/app/a.zip", ""}),
            "cannot open the archive \"/app/a.zip\": unknown format");
}

}  // namespace
}  // namespace varnolt::setup
