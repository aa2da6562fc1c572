// Reading responses: status, header lines, the announced length and the verdict on the
// body, whatever way the bytes are cut into chunks.

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "net/http_constants.h"
#include "net/http_response.h"

namespace varnolt::net {
namespace {

// Leading spaces and tabs are skipped, digits are read up to the first other character, and the
// first fraction digit rounds the result (12.5 gives 13, 12.49 gives 12). Text with no leading
// digit, such as "-5" or ".9", gives 0. Overflow saturates at the largest uint64 value, and
// rounding up from that value stays there.
TEST(ReadHeaderNumberTest, ReadsTheLeadingDecimalNumberRounded) {
  const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"200", 200},
      {" 5", 5},
      {"\t7", 7},
      {"12.5", 13},
      {"12.49", 12},
      {"7abc", 7},
      {"abc", 0},
      {"", 0},
      {"-5", 0},
      {".9", 0},
      {"99999999999999999999999", largest},
      {"18446744073709551615.5", largest}};
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadHeaderNumber(text), value) << "text: " << text;
  }
}

// The code is the field between the first and second single spaces. A double space leaves that
// field empty, a word there gives 0, the reason phrase may be missing, and lines after the first
// are ignored.
TEST(ReadStatusCodeTest, ReadsTheSecondFieldOfTheStatusLine) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"HTTP/1.0 200 OK", 200},
      {"HTTP/1.0 404 Not Found\r\nServer: x", 404},
      {"HTTP/1.0 200", 200},
      {"HTTP/1.0  200 OK", 0},  // split at single spaces: the second field is empty
      {"HTTP/1.0", 0},
      {"HTTP/1.0 OK 200", 0},
      {"", 0}};
  for (const auto& [block, status] : cases) {
    EXPECT_EQ(ReadStatusCode(block), status) << "block: " << block;
  }
}

// The name must start a line, match in full and match case, and the status line never counts. One
// space after the colon is dropped and the rest is kept. The first of duplicate lines wins, and a
// last line without CRLF is still found.
TEST(FindHeaderValueTest, ReturnsTheFirstMatchingLineUntrimmed) {
  const std::string block =
      "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nX-Two:  56\r\nX-Empty: \r\n"
      "content-type: text/plain\r\nX-Dup: first\r\nX-Dup: second\r\nLast: end";
  EXPECT_EQ(FindHeaderValue(block, "Content-Length"), "1234");
  EXPECT_EQ(FindHeaderValue(block, "X-Two"), " 56");
  EXPECT_EQ(FindHeaderValue(block, "X-Empty"), "");
  EXPECT_EQ(FindHeaderValue(block, "X-Dup"), "first");
  EXPECT_EQ(FindHeaderValue(block, "Last"), "end");
  EXPECT_EQ(FindHeaderValue(block, "Content-Type"), std::nullopt);  // case-sensitive
  EXPECT_EQ(FindHeaderValue(block, "Length"), std::nullopt);        // whole names only
  EXPECT_EQ(FindHeaderValue(block, "HTTP/1.0 200 OK"), std::nullopt);
}

// Feeds response in chunks of chunkSize bytes (all at once for 0) and returns the first
// failure the reader reports.
FetchFailure Feed(ResponseReader& reader, std::string_view response, std::size_t chunkSize) {
  // step is never 0, so the loop always advances. For chunkSize 0, the whole response goes in one
  // Append.
  const std::size_t step = chunkSize == 0 ? std::max<std::size_t>(response.size(), 1) : chunkSize;
  for (std::size_t at = 0; at < response.size(); at += step) {
    // substr clamps the last chunk: 10 bytes by 7 are fed as 7 and then 3.
    const FetchFailure failure = reader.Append(response.substr(at, step));
    if (failure != FetchFailure::None) {
      return failure;
    }
  }
  return FetchFailure::None;
}

// The result is exactly headerBytes long, blank line included: the status and X-Fill prefix take
// 25 bytes, so for 100 bytes there are 75 minus kHeaderEnd.size() fill characters.
std::string HeaderFilledTo(std::size_t headerBytes) {
  const std::string start = "HTTP/1.0 200 OK\r\nX-Fill: ";
  return start + std::string(headerBytes - start.size() - kHeaderEnd.size(), 'x') +
         std::string(kHeaderEnd);
}

struct ResponseCase {
  const char* Name;
  std::string Response;
  FetchFailure Failure;
  std::string Body;
  std::uint32_t Expected;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ResponseCase& testCase, std::ostream* out) {
  *out << testCase.Name;
}

// LengthBeyond32Bits shows that the announced length is clamped to 4294967295 and then fails as a
// mismatch. HeaderAtTheSizeLimit and HeaderOverTheSizeLimit bracket kMaxHeaderBytes exactly.
// HeaderNeverEnds shows the length is known even though the header never completes. Statuses from
// 200 to 299 pass, and 199 and 300 fail.
std::vector<ResponseCase> ResponseCases() {
  return {
      {"LengthConfirmsBody", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello",
       FetchFailure::None, "hello", 5},
      {"NoLengthAcceptsAnyBody", "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nhello world",
       FetchFailure::None, "hello world", 0},
      {"LengthAsFirstAndOnlyLine", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc",
       FetchFailure::None, "abc", 3},
      {"LowerCaseLengthIsNotRecognised", "HTTP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nabcdefgh",
       FetchFailure::None, "abcdefgh", 0},
      {"LengthAfterTwoSpaces", "HTTP/1.0 200 OK\r\nContent-Length:  5\r\n\r\nhello",
       FetchFailure::None, "hello", 5},
      {"LengthShorterThanBody", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nhello",
       FetchFailure::LengthMismatch, "", 4},
      {"LengthLongerThanBody", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nhello",
       FetchFailure::LengthMismatch, "", 6},
      {"LengthBeyond32Bits", "HTTP/1.0 200 OK\r\nContent-Length: 4294967301\r\n\r\nhello",
       FetchFailure::LengthMismatch, "", 4294967295U},
      // A body is not a header: its text never announces a length.
      {"LengthLineInBodyIsBodyText",
       "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nline\r\nContent-Length: 2\r\nmore", FetchFailure::None,
       "line\r\nContent-Length: 2\r\nmore", 0},
      {"FirstLengthLineCounts",
       "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\nab", FetchFailure::None,
       "ab", 2},
      {"Status299", "HTTP/1.0 299 Fine\r\n\r\nx", FetchFailure::None, "x", 0},
      {"Status302WithLocation", "HTTP/1.0 302 Found\r\nLocation: http://other/x\r\n\r\nmoved",
       FetchFailure::Status, "", 0},
      {"Status404", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
       FetchFailure::Status, "", 9},
      {"Status199", "HTTP/1.0 199 Early\r\n\r\nx", FetchFailure::Status, "", 0},
      {"Status300", "HTTP/1.0 300 Choices\r\n\r\nx", FetchFailure::Status, "", 0},
      {"NotHttpAtAll", "garbage\r\n\r\nx", FetchFailure::Status, "", 0},
      {"EmptyBody", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", FetchFailure::EmptyBody, "", 0},
      {"NothingReceived", "", FetchFailure::NoResponse, "", 0},
      {"HeaderNeverEnds", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n",
       FetchFailure::HeaderIncomplete, "", 5},
      {"HeaderBeginsWithBlankLine", "\r\n\r\nHTTP/1.0 200 OK", FetchFailure::Status, "", 0},
      {"HeaderLargerThanOneReceive",
       "HTTP/1.0 200 OK\r\n" + std::string(10000, 'x') + "\r\nContent-Length: 2\r\n\r\nok",
       FetchFailure::None, "ok", 2},
      {"HeaderAtTheSizeLimit", HeaderFilledTo(kMaxHeaderBytes) + "abc", FetchFailure::None, "abc",
       0},
      {"HeaderOverTheSizeLimit", HeaderFilledTo(kMaxHeaderBytes + 1) + "abc",
       FetchFailure::HeaderTooLarge, "", 0},
      {"EndlessHeader", "HTTP/1.0 200 OK\r\n" + std::string(2 * kMaxHeaderBytes, 'x'),
       FetchFailure::HeaderTooLarge, "", 0},
  };
}

class ResponseReaderTest : public ::testing::TestWithParam<std::tuple<ResponseCase, std::size_t>> {
};

// Judge runs only when feeding raised nothing, as a server closing after the last byte would. Body
// and counts are checked only on success, where the sink must have received the whole body.
TEST_P(ResponseReaderTest, VerdictDoesNotDependOnChunking) {
  const auto& [testCase, chunkSize] = GetParam();
  std::string body;
  ResponseReader reader([&body](std::string_view bytes) {
    body.append(bytes);
    return FetchFailure::None;
  });
  FetchFailure failure = Feed(reader, testCase.Response, chunkSize);
  if (failure == FetchFailure::None) {
    failure = reader.Judge(ReadingEnd::ServerClosed);
  }
  EXPECT_EQ(failure, testCase.Failure);
  EXPECT_EQ(reader.ExpectedLength(), testCase.Expected);
  if (failure == FetchFailure::None) {
    EXPECT_EQ(body, testCase.Body);
    EXPECT_EQ(reader.BodyLength(), body.size());
    EXPECT_EQ(reader.ReceivedCount(), testCase.Response.size());
  }
}

// Chunks of 1 and 7 bytes cut CRLF pairs and names at varying places; 8192 is larger than most
// responses. Names read like LengthConfirmsBody_By7.
INSTANTIATE_TEST_SUITE_P(
    Responses, ResponseReaderTest,
    ::testing::Combine(::testing::ValuesIn(ResponseCases()),
                       ::testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{7},
                                         std::size_t{8192})),
    [](const ::testing::TestParamInfo<ResponseReaderTest::ParamType>& caseInfo) {
      const std::size_t chunk = std::get<1>(caseInfo.param);
      return std::string(std::get<0>(caseInfo.param).Name) + "_" +
             (chunk == 0 ? std::string("Whole") : "By" + std::to_string(chunk));
    });

// Fed one byte at a time, the length appears on exactly the byte that completes the CRLF after it,
// and not earlier. HeaderBlock leaves out the final blank line's four bytes.
TEST(ResponseReaderTest, LengthIsKnownOnceItsLineHasArrived) {
  const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nServer: t\r\n\r\n";
  const std::size_t lineEnd = header.find("\r\n", header.find("Content-Length")) + 2;
  ResponseReader reader;
  for (std::size_t at = 0; at < header.size(); ++at) {
    ASSERT_EQ(reader.Append(header.substr(at, 1)), FetchFailure::None);
    EXPECT_EQ(reader.ExpectedLength(), at + 1 < lineEnd ? 0U : 1234U) << "after byte " << at;
  }
  EXPECT_TRUE(reader.HeaderComplete());
  EXPECT_EQ(reader.HeaderBlock(), header.substr(0, header.size() - 4));
}

// Judged as stopped by the caller, a body passes only with a matching length; no length gives
// Stopped, and a header without its end gives HeaderIncomplete.
TEST(ResponseReaderTest, StoppedTransferCountsOnlyWhenTheLengthConfirmsIt) {
  struct StopCase {
    const char* Response;
    FetchFailure Failure;
  };
  const StopCase cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", FetchFailure::None},
      {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nhello", FetchFailure::LengthMismatch},
      {"HTTP/1.0 200 OK\r\n\r\nhello", FetchFailure::Stopped},
      {"HTTP/1.0 200 OK\r\n", FetchFailure::HeaderIncomplete},
  };
  for (const StopCase& stop : cases) {
    ResponseReader reader;
    ASSERT_EQ(reader.Append(stop.Response), FetchFailure::None);
    EXPECT_EQ(reader.Judge(ReadingEnd::StoppedByCaller), stop.Failure) << stop.Response;
  }
}

TEST(ResponseReaderTest, SinkFailureEndsTheTransfer) {
  // The header alone gives the sink nothing, so the first Append succeeds; the second completes
  // the header and hands over "body", and the sink's failure is returned as is.
  ResponseReader reader([](std::string_view) { return FetchFailure::File; });
  EXPECT_EQ(reader.Append("HTTP/1.0 200 OK\r\n"), FetchFailure::None);
  EXPECT_EQ(reader.Append("\r\nbody"), FetchFailure::File);
}

// The cap refuses a body as soon as an announced length or the bytes show it is too long,
// and the sink never sees a byte past it, however the response is cut.
TEST(ResponseReaderTest, BodyCapHoldsBeforeTheSinkSeesABytePastIt) {
  constexpr std::uint64_t kCap = 10;
  struct CapCase {
    const char* Response;
    FetchFailure Failure;  // before the end of the response
  };
  const CapCase cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n0123456789", FetchFailure::None},
      {"HTTP/1.0 200 OK\r\n\r\n0123456789A", FetchFailure::BodyTooLarge},
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", FetchFailure::None},
      // Refused on the length line alone, before the header has even ended.
      {"HTTP/1.0 200 OK\r\nContent-Length: 11\r\nX-More: 1", FetchFailure::BodyTooLarge},
  };
  // Each case runs whole, by 1 byte and by 7 bytes, so the cap is also tested when a chunk
  // straddles it.
  for (const CapCase& capCase : cases) {
    for (const std::size_t chunkSize : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      std::uint64_t handedOver = 0;
      ResponseReader reader(
          [&handedOver](std::string_view bytes) {
            handedOver += bytes.size();
            return FetchFailure::None;
          },
          kCap);
      EXPECT_EQ(Feed(reader, capCase.Response, chunkSize), capCase.Failure)
          << capCase.Response << " by " << chunkSize;
      EXPECT_LE(handedOver, kCap);
      // BodyLength equals what the sink received, so no counted byte was held back and none was
      // handed past the cap.
      EXPECT_EQ(handedOver, reader.BodyLength());
    }
  }
}

TEST(ResponseReaderTest, FailsWhenTheReceivedCountWouldPassIts32BitLimit) {
  const std::string header = "HTTP/1.0 200 OK\r\n\r\n";
  const std::string megabyte(1024 * 1024, 'b');
  // Without a sink, the body is counted and dropped, so feeding over 4 GiB uses only one megabyte
  // of memory.
  ResponseReader reader;  // counts and drops the body
  ASSERT_EQ(reader.Append(header), FetchFailure::None);
  std::uint64_t total = header.size();
  const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  FetchFailure failure = FetchFailure::None;
  // The bound stops the loop one megabyte past the limit even if the reader never fails.
  while (failure == FetchFailure::None && total <= limit + megabyte.size()) {
    failure = reader.Append(megabyte);
    total += megabyte.size();
  }
  EXPECT_EQ(failure, FetchFailure::CountLimit);
  EXPECT_GT(total, limit);
  // Together with the check above, this shows the failure came on the very chunk whose bytes took
  // the total past the 32-bit limit.
  EXPECT_LE(total - megabyte.size(), limit);  // it failed on the chunk that crossed
}

}  // namespace
}  // namespace varnolt::net
