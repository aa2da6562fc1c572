// The trailer at the end of zsetup's file and the script language it carries.

#include "update_script/update_script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "setup/setup_texts.h"

namespace varnolt::update_script {
namespace {

// DecodeTrailer takes raw bytes, so the test text is copied into a byte vector.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The words zsetup's log gives a problem, which the rows below look into.
std::string Text(const ScriptFailure& failure) {
  // The same words that zsetup writes to its log. Success gives an empty text, which the tests
  // check.
  return setup::ScriptFailureText(failure);
}

// The script is 20 bytes long, which makes 40 hex digits. After them comes the 8-digit upper-case
// count 00000028, which is 40 in hex.
constexpr char kSmallestScript[] = "SLEEP 3\r\nREMOVESETUP";
constexpr char kSmallestTrailer[] =
    "534C45455020330D0A52454D4F56455345545550"
    "00000028";

// Every byte, 0 and 0xff included, becomes exactly two upper-case digits.
TEST(ScriptTrailer, HexEncodeGivesTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(HexEncode(""), "");
  EXPECT_EQ(HexEncode(std::string("\0\x0f\xab\xff z", 6)), "000FABFF207A");
}

TEST(ScriptTrailer, SmallestScriptIsEncodedByteForByte) {
  EXPECT_EQ(EncodeTrailer(kSmallestScript), kSmallestTrailer);
}

// The count is read from the last 8 characters, and exactly that many characters are taken from
// just before it. So program bytes that end in hex digits such as ABCDEF are left out. The 48 is
// the 40 digits of the script plus the 8 of the count.
TEST(ScriptTrailer, IsFoundBehindTheProgramBytes) {
  // The trailer follows the program's own bytes, which may end in hex digits themselves.
  const auto file = Bytes(std::string("\x7F"
                                      "ELF\0\x01 program ABCDEF",
                                      21) +
                          kSmallestTrailer);
  const TrailerReading reading = DecodeTrailer(file);
  EXPECT_EQ(Text(reading.Failure), "");
  EXPECT_EQ(reading.Script, kSmallestScript);
  EXPECT_EQ(TrailerSizeFromCount(std::span(file).last(8)), 48U);
}

// The "head" prefix stands in for the program bytes. All 256 byte values must come back unchanged.
TEST(ScriptTrailer, RoundTripsEveryByteValue) {
  std::string script;
  for (int value = 0; value < 256; ++value) {
    script.push_back(static_cast<char>(value));
  }
  const TrailerReading reading = DecodeTrailer(Bytes("head" + EncodeTrailer(script)));
  EXPECT_EQ(Text(reading.Failure), "");
  EXPECT_EQ(reading.Script, script);
}

// Reason only needs to appear somewhere in the error text.
struct BadTrailer {
  const char* Name;
  std::string File;
  const char* Reason;  // part of the error text
};

// Tests are listed under the row's name.
void PrintTo(const BadTrailer& row, std::ostream* out) {
  *out << row.Name;
}

class MalformedTrailer : public ::testing::TestWithParam<BadTrailer> {};

// A refused trailer leaves Script empty.
TEST_P(MalformedTrailer, IsRefusedWithAReason) {
  const TrailerReading reading = DecodeTrailer(Bytes(GetParam().File));
  EXPECT_NE(Text(reading.Failure).find(GetParam().Reason), std::string::npos)
      << Text(reading.Failure);
  EXPECT_EQ(reading.Script, "");
}

// Rules shown by the rows: the file must be at least 8 characters, and the count must be 8
// upper-case hex digits, so a lower-case 'a' or a blank fails. Zero is empty and 5 is odd. Here
// 0x28 = 40 digits stand in front of only 4 characters, and FFFFFFFE is refused outright. The
// script digits themselves must be upper-case hex.
INSTANTIATE_TEST_SUITE_P(Table, MalformedTrailer,
                         ::testing::Values(BadTrailer{"Empty", "", "too short"},
                                           BadTrailer{"ShorterThanTheCount", "0000028",
                                                      "too short"},
                                           BadTrailer{"NoTrailerAtAll",
                                                      std::string("\x7F"
                                                                  "ELF program\0\0\0\0",
                                                                  16),
                                                      "no update script"},
                                           BadTrailer{"LowerCaseCount",
                                                      "534C45455020330D0A52454D4F56455345545550"
                                                      "0000002a",
                                                      "no update script"},
                                           BadTrailer{"BlankInCount",
                                                      "534C45455020330D0A52454D4F5645534554555"
                                                      " 0000028",
                                                      "no update script"},
                                           BadTrailer{"CountZero", "program00000000", "empty"},
                                           BadTrailer{"OddCount",
                                                      "program534C4"
                                                      "00000005",
                                                      "odd"},
                                           BadTrailer{"CountBeyondTheFile",
                                                      "534C"
                                                      "00000028",
                                                      "more than the file holds"},
                                           BadTrailer{"CountBeyondAnyScript",
                                                      "program"
                                                      "FFFFFFFE",
                                                      "beyond any real script"},
                                           BadTrailer{"LowerCaseScript",
                                                      "534c45455020330D0A52454D4F56455345545550"
                                                      "00000028",
                                                      "no upper-case hexadecimal"},
                                           BadTrailer{"NonHexScript",
                                                      "534C45455020330D0A52454D4F5645534554555G"
                                                      "00000028",
                                                      "no upper-case hexadecimal"}),
                         [](const auto& row) { return std::string(row.param.Name); });

// The result is the count plus 8, or 0 when the count is zero, odd (3), too large (FFFFFFFE), not
// hex, or shorter than 8 characters.
TEST(ScriptTrailer, CountAloneSaysHowMuchToRead) {
  EXPECT_EQ(TrailerSizeFromCount(Bytes("00000028")), 48U);
  EXPECT_EQ(TrailerSizeFromCount(Bytes("00000000")), 0U);
  EXPECT_EQ(TrailerSizeFromCount(Bytes("00000003")), 0U);
  EXPECT_EQ(TrailerSizeFromCount(Bytes("FFFFFFFE")), 0U);
  EXPECT_EQ(TrailerSizeFromCount(Bytes("0000002x")), 0U);
  EXPECT_EQ(TrailerSizeFromCount(Bytes("028")), 0U);
}

TEST(ScriptLanguage, ReadsEveryCommand) {
  const SetupScript script = ParseScript(
      "SLEEP 3\r\n"
      "EXTRACT \"/app/STP1A/update file.tar.gz\" \"/app\"\r\n"
      "COPY \"/app/a b\" /app/c\r\n"
      "  DELETE\t\"/app/old\"  \r\n"
      "\r\n"
      "RUN \"/app/varnolt\"\r\n"
      "REMOVESETUP");
  ASSERT_EQ(script.Errors.size(), 0U);
  ASSERT_EQ(script.Commands.size(), 6U);
  const auto& c = script.Commands;
  EXPECT_EQ(c[0].Kind, CommandKind::Sleep);
  EXPECT_EQ(c[0].Seconds, 3U);
  EXPECT_EQ(c[1].Kind, CommandKind::Extract);
  EXPECT_EQ(c[1].First, "/app/STP1A/update file.tar.gz");
  EXPECT_EQ(c[1].Second, "/app");
  EXPECT_EQ(c[2].Kind, CommandKind::Copy);
  EXPECT_EQ(c[2].First, "/app/a b");
  EXPECT_EQ(c[2].Second, "/app/c");
  EXPECT_EQ(c[3].Kind, CommandKind::Delete);
  EXPECT_EQ(c[3].First, "/app/old");
  EXPECT_EQ(c[3].Line, "DELETE\t\"/app/old\"");
  EXPECT_EQ(c[3].LineNumber, 4);
  EXPECT_EQ(c[4].Kind, CommandKind::Run);
  EXPECT_EQ(c[4].First, "/app/varnolt");
  EXPECT_EQ(c[4].LineNumber, 6);
  EXPECT_EQ(c[5].Kind, CommandKind::RemoveSetup);
}

struct BadLine {
  const char* Name;
  std::string Line;
  const char* Reason;
};

// Tests are listed under the row's name.
void PrintTo(const BadLine& row, std::ostream* out) {
  *out << row.Name;
}

class MalformedLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(MalformedLine, IsAnErrorAndTheOtherLinesStillRead) {
  const SetupScript script = ParseScript("SLEEP 0\r\n" + GetParam().Line + "\r\nREMOVESETUP");
  ASSERT_EQ(script.Errors.size(), 1U);
  EXPECT_EQ(script.Errors[0].LineNumber, 2);
  EXPECT_NE(Text(script.Errors[0].Failure).find(GetParam().Reason), std::string::npos)
      << Text(script.Errors[0].Failure);
  ASSERT_EQ(script.Commands.size(), 2U);
  EXPECT_EQ(script.Commands[1].Kind, CommandKind::RemoveSetup);
}

// Command words are upper-case only, and SLEEP takes a decimal 0 to 60. A lone line feed is not a
// line end but a control character, and so is a NUL. A wrong argument count is reported with the
// command's usage text.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedLine,
    ::testing::Values(
        BadLine{"UnknownWord", "MOVE \"a\" \"b\"", "unknown command"},
        BadLine{"SmallLetters", "sleep 3", "unknown command"},
        BadLine{"OpenQuote", "DELETE \"/app/old", "not closed"},
        BadLine{"TextAfterQuote", "DELETE \"/app/old\"x", "follows a closing quotation mark"},
        BadLine{"QuoteInBareWord", "DELETE a\"b\"", "inside an unquoted argument"},
        BadLine{"EmptyArgument", "DELETE \"\"", "empty"},
        BadLine{"MissingArgument", "EXTRACT \"/app/u.zip\"", "EXTRACT \"archive\" \"folder\""},
        BadLine{"ExtraArgument", "RUN \"/app/varnolt\" \"--now\"", "RUN \"program\""},
        BadLine{"ArgumentToRemoveSetup", "REMOVESETUP now", "expected REMOVESETUP"},
        BadLine{"SleepTooLong", "SLEEP 61", "0 to 60"},
        BadLine{"SleepHuge", "SLEEP 99999999999999999999", "0 to 60"},
        BadLine{"SleepNegative", "SLEEP -1", "0 to 60"},
        BadLine{"SleepWord", "SLEEP three", "0 to 60"},
        BadLine{"LoneLineFeed", "DELETE \"a\"\nDELETE \"b\"", "control character"},
        BadLine{"NulByte", std::string("DELETE \"a\0b\"", 12), "control character"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Empty text and lines of only blanks give neither commands nor errors.
TEST(ScriptLanguage, EmptyScriptAndBlankLinesHoldNoCommand) {
  EXPECT_TRUE(ParseScript("").Commands.empty());
  const SetupScript script = ParseScript("\r\n  \r\n\t");
  EXPECT_TRUE(script.Commands.empty());
  EXPECT_TRUE(script.Errors.empty());
}

}  // namespace
}  // namespace varnolt::update_script
