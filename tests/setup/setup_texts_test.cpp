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

}  // namespace
}  // namespace varnolt::setup
