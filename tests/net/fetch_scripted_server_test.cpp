// The download client against a scripted server on 127.0.0.1: the request bytes on the
// wire, and replies that are split, slow, endless, oversized or lying.

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

#include "local_settings.h"
#include "net/fetch_settings.h"
#include "progress_log.h"
#include "scripted_server.h"
#include "tests/support/temporary_folder.h"
#include "varnolt/product.h"

namespace varnolt::net {
namespace {

using ::varnolt::testing::ReadFileText;
using ::varnolt::testing::TemporaryFolder;
using ::varnolt::testing::WriteFileText;

using namespace std::chrono_literals;
using testing::LocalFetchSettings;
using testing::ProgressLog;
using testing::ScriptedServer;
using testing::ServerConnection;

// Builds a script that sends the whole response in one call and does nothing more; the string is
// captured by value, so the script keeps its own copy for as long as the server holds it.
ScriptedServer::Script Replies(std::string response) {
  return [response](ServerConnection& connection) { connection.Send(response); };
}

// Sends response and then keeps the connection open until the client closes it.
ScriptedServer::Script RepliesAndHolds(std::string response) {
  return [response](ServerConnection& connection) {
    connection.Send(response);
    connection.WaitForClientClose(5s);
  };
}

std::string ExpectedRequest(const std::string& requestLine, const std::string& ownAddress) {
  return requestLine +
         "\r\nAccept: */*\r\nAccept-Language: en-us\r\nHost: 127.0.0.1\r\n"
         "Pragma: no-cache\r\nReferer: Varnolt (" +
         ownAddress + ")\r\nUser-Agent: Daradad Ozoriruzud (" + kMakerWebHost + ")\r\n\r\n";
}

// With the default local settings, this machine's own name resolves to kTestOwnAddress,
// 0x0A010203, which is why the Referer shows 10.1.2.3. The server records each request as
// received, so a fetch must produce exactly one entry.
TEST(FetchRequestTest, SendsTheEightLinesByteForByte) {
  ScriptedServer server(Replies("HTTP/1.0 200 OK\r\n\r\nx"));
  const auto fetched =
      FetchBodyWith(LocalFetchSettings(server.Port()), "http://127.0.0.1/updater.txt");
  EXPECT_EQ(fetched.Result, "x");
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0], ExpectedRequest("GET /updater.txt HTTP/1.0", "10.1.2.3"));
}

TEST(FetchRequestTest, RefererShowsZeroAddressWhenTheOwnNameDoesNotResolve) {
  ScriptedServer server(Replies("HTTP/1.0 200 OK\r\n\r\nx"));
  FetchSettings settings = LocalFetchSettings(server.Port());
  settings.Resolve = [](const std::string& name) -> std::optional<std::uint32_t> {
    if (name == "127.0.0.1") {
      return testing::kLoopbackAddress;
    }
    return std::nullopt;
  };
  EXPECT_EQ(QueryHeaderWith(settings, "127.0.0.1/a", "").Failure, FetchFailure::None);
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0], ExpectedRequest("GET /a HTTP/1.0", "0.0.0.0"));
}

// Name is both the suffix of the generated test name and what PrintTo shows; RequestLine is the
// first line expected on the wire.
struct RequestLineCase {
  const char* Name;
  const char* Url;
  const char* RequestLine;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const RequestLineCase& testCase, std::ostream* out) {
  *out << testCase.Name;
}

class RequestLineTest : public ::testing::TestWithParam<RequestLineCase> {};

// Every case uses the same server and the same expected header lines, so only the request line can
// differ between them.
TEST_P(RequestLineTest, RequestsThePathOfTheAddress) {
  ScriptedServer server(Replies("HTTP/1.0 200 OK\r\n\r\nx"));
  const auto fetched = FetchBodyWith(LocalFetchSettings(server.Port()), GetParam().Url);
  EXPECT_EQ(fetched.Failure, FetchFailure::None);
  ASSERT_EQ(server.Requests().size(), 1U);
  EXPECT_EQ(server.Requests()[0], ExpectedRequest(GetParam().RequestLine, "10.1.2.3"));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RequestLineTest,
    ::testing::Values(RequestLineCase{"WithScheme", "http://127.0.0.1/files/setup.exe",
                                      "GET /files/setup.exe HTTP/1.0"},
                      RequestLineCase{"WithoutScheme", "127.0.0.1/files/setup.exe",
                                      "GET /files/setup.exe HTTP/1.0"},
                      RequestLineCase{"HostOnly", "127.0.0.1", "GET / HTTP/1.0"},
                      RequestLineCase{"HostOnlyWithScheme", "http://127.0.0.1", "GET / HTTP/1.0"},
                      RequestLineCase{"SchemeRepeatedInQuery",
                                      "http://127.0.0.1/get?from=http://127.0.0.1/x y",
                                      "GET /get?from=127.0.0.1/x y HTTP/1.0"}),
    [](const ::testing::TestParamInfo<RequestLineCase>& caseInfo) { return caseInfo.param.Name; });

TEST(FetchRequestTest, HostTextIsResolvedUnchangedAndNothingElseIsTried) {
  ScriptedServer server(Replies("HTTP/1.0 200 OK\r\n\r\nx"));
  const std::string withPort = "127.0.0.1:" + std::to_string(server.Port());
  const std::pair<std::string, std::string> cases[] = {
      {"https://127.0.0.1/setup.exe", "https:"},
      {"http://" + withPort + "/setup.exe", withPort},
  };
  // askedNames holding exactly the one host shows that no second lookup is tried, neither without
  // the port nor of this machine's own name, and the empty request list below shows nothing
  // reached the server.
  for (const auto& [url, host] : cases) {
    // A fresh log for each case, so each comparison sees only that fetch's lookups.
    auto askedNames = std::make_shared<std::vector<std::string>>();
    const auto fetched = FetchBodyWith(LocalFetchSettings(server.Port(), askedNames), url);
    EXPECT_EQ(fetched.Failure, FetchFailure::Resolve) << url;
    EXPECT_EQ(*askedNames, std::vector<std::string>{host}) << url;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(FetchRequestTest, EmptyAddressOrRefusedConnectionFails) {
  auto askedNames = std::make_shared<std::vector<std::string>>();
  const FetchSettings settings = LocalFetchSettings(testing::UnusedLocalPort(), askedNames);
  EXPECT_EQ(FetchBodyWith(settings, "").Failure, FetchFailure::EmptyUrl);
  EXPECT_EQ(QueryHeaderWith(settings, "", "Content-Length").Failure, FetchFailure::EmptyUrl);
  EXPECT_TRUE(askedNames->empty());  // an empty address never gets as far as a lookup
  EXPECT_EQ(FetchBodyWith(settings, "127.0.0.1/x").Failure, FetchFailure::Connect);
  EXPECT_EQ(QueryHeaderWith(settings, "127.0.0.1/x", "").Failure, FetchFailure::Connect);
}

// A refused connection is the server's; one this computer cannot open at all is its own.
TEST(FetchRequestTest, TellsThisComputersFailuresFromTheServers) {
  const FetchSettings refused = LocalFetchSettings(testing::UnusedLocalPort());
  // The failure carries the errno from the connect and the requested address as its Subject.
  const FetchError refusedFailure = FetchBodyWith(refused, "127.0.0.1/x").Failure;
  EXPECT_EQ(refusedFailure.SystemError, ECONNREFUSED);
  EXPECT_EQ(refusedFailure.Subject, "127.0.0.1/x");
  // A refusal comes from the other end, so it does not count as this computer's failure.
  EXPECT_FALSE(IsLocalFailure(refusedFailure));

  FetchSettings broadcast = LocalFetchSettings(testing::UnusedLocalPort());
  // Every name maps to this one address, so the host text "h" does not matter; the connect fails
  // with a system error and no request is sent.
  broadcast.Resolve = [](const std::string&) -> std::optional<std::uint32_t> {
    return 0xFFFFFFFFu;  // refused by this computer before anything is sent
  };
  const FetchError local = FetchBodyWith(broadcast, "h/x").Failure;
  // A FetchError compares directly against a FetchFailure kind.
  EXPECT_EQ(local, FetchFailure::Connect);
  EXPECT_NE(local.SystemError, 0);
  EXPECT_TRUE(IsLocalFailure(local));

  // Hand-built errors check the classification without a network. File and connect failures with
  // ENETUNREACH or EMFILE count as local; EHOSTUNREACH, ETIMEDOUT and kinds that carry no system
  // error do not.
  struct Case {
    FetchError Failure;
    bool Local;
  };
  for (const auto& [failure, isLocal] :
       {Case{{FetchFailure::File, ENOSPC, "/d/a.zip"}, true},
        Case{{FetchFailure::Connect, ENETUNREACH}, true},
        Case{{FetchFailure::Connect, EMFILE}, true},
        Case{{FetchFailure::Connect, EHOSTUNREACH}, false},
        Case{{FetchFailure::Connect, ETIMEDOUT}, false}, Case{{FetchFailure::Resolve}, false},
        Case{{FetchFailure::Status}, false}, Case{{FetchFailure::Stalled}, false}}) {
    // The kind is printed as an integer so that a mismatch shows which entry failed.
    EXPECT_EQ(IsLocalFailure(failure), isLocal)
        << static_cast<int>(failure.Kind) << " " << failure.SystemError;
  }
}

TEST(FetchBodyTest, ReadsAResponseThatArrivesInManySmallPieces) {
  const std::string body = "0123456789abcdefghij";
  // The announced length, 20, matches the body, and header lines sit both before and after the
  // length line.
  const std::string response =
      "HTTP/1.0 200 OK\r\nServer: scripted\r\nContent-Length: 20\r\nX-After: 1\r\n\r\n" + body;
  // The server sends the response in small pieces with short pauses, so the client sees many
  // receives instead of one.
  ScriptedServer server(
      [response](ServerConnection& connection) { connection.SendInPieces(response, 3, 2ms); });
  ProgressLog log;
  const std::string url = "http://127.0.0.1/pieces.bin";
  const auto fetched = FetchBodyWith(LocalFetchSettings(server.Port()), url, log.Hook());
  EXPECT_EQ(fetched.Failure, FetchFailure::None);
  EXPECT_EQ(fetched.Result, body);

  // Each receive is reported; the length shows from the receive that completed its line.
  const std::size_t lengthLineEnd = response.find("\r\n", response.find("Content-Length")) + 2;
  ASSERT_GE(log.Calls.size(), 2U);
  for (std::size_t call = 0; call < log.Calls.size(); ++call) {
    const auto& [callUrl, received, expected] = log.Calls[call];
    EXPECT_EQ(callUrl, url);
    // Received counts the whole response, header included. Expected stays 0 until a receive has
    // taken the count to at least 55, then shows the body length, 20.
    EXPECT_EQ(expected, received >= lengthLineEnd ? body.size() : 0U) << "received " << received;
    if (call > 0) {
      // Counts never go back between calls.
      EXPECT_GE(received, log.Calls[call - 1].Received);
    }
  }
  // The last call follows the final, empty receive and shows the complete count once more.
  const auto& last = log.Calls.back();
  // The last two calls both report the full response size: the final zero-byte receive that marks
  // the server's close adds one more call with an unchanged count.
  EXPECT_EQ(last.Received, response.size());
  EXPECT_EQ(last.Expected, body.size());
  EXPECT_EQ(log.Calls[log.Calls.size() - 2].Received, response.size());
}

struct HeaderQueryCase {
  const char* Name;
  std::string Response;
  std::string HeaderName;
  std::string Value;
  FetchFailure Failure;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const HeaderQueryCase& testCase, std::ostream* out) {
  *out << testCase.Name;
}

class QueryHeaderTest : public ::testing::TestWithParam<HeaderQueryCase> {};

// On a failure the returned value is expected to be empty, so each case checks the value and the
// failure together.
TEST_P(QueryHeaderTest, ReturnsTheValueOfTheNamedLine) {
  ScriptedServer server(Replies(GetParam().Response));
  const auto queried = QueryHeaderWith(LocalFetchSettings(server.Port()), "127.0.0.1/setup.exe",
                                       GetParam().HeaderName);
  EXPECT_EQ(queried.Failure, GetParam().Failure);
  EXPECT_EQ(queried.Result, GetParam().Value);
}

// The value starts after the name, the colon and one space, so a second space stays in the value.
// Names match case-sensitively, and an empty name returns the whole header without its blank line.
// A status outside the accepted range fails even when the line is present. A header longer than
// one receive is still read whole. A header cut short by the server's close counts as complete for
// a query, and no bytes at all give NoResponse.
INSTANTIATE_TEST_SUITE_P(
    Responses, QueryHeaderTest,
    ::testing::Values(
        HeaderQueryCase{"OneSpace", "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\nbody",
                        "Content-Length", "1234", FetchFailure::None},
        HeaderQueryCase{"TwoSpacesKeepOne", "HTTP/1.0 200 OK\r\nContent-Length:  1234\r\n\r\n",
                        "Content-Length", " 1234", FetchFailure::None},
        HeaderQueryCase{"LowerCaseIsAbsent", "HTTP/1.0 200 OK\r\ncontent-length: 1234\r\n\r\n",
                        "Content-Length", "", FetchFailure::HeaderLineAbsent},
        HeaderQueryCase{"WholeBlockWithoutBlankLine",
                        "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody", "",
                        "HTTP/1.0 200 OK\r\nContent-Length: 4", FetchFailure::None},
        HeaderQueryCase{"Redirect",
                        "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/b\r\n"
                        "Content-Length: 1\r\n\r\n",
                        "Content-Length", "", FetchFailure::Status},
        HeaderQueryCase{"NotFound", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\n",
                        "Content-Length", "", FetchFailure::Status},
        HeaderQueryCase{"LargerThanOneReceive",
                        "HTTP/1.0 200 OK\r\nX-Fill: " + std::string(20000, 'f') +
                            "\r\nContent-Length: 77\r\n\r\n",
                        "Content-Length", "77", FetchFailure::None},
        // A server that closes before the header's end: what arrived is the header.
        HeaderQueryCase{"ClosedBeforeHeaderEnd", "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n",
                        "Content-Length", "7", FetchFailure::None},
        HeaderQueryCase{"NothingSent", "", "Content-Length", "", FetchFailure::NoResponse}),
    [](const ::testing::TestParamInfo<HeaderQueryCase>& caseInfo) { return caseInfo.param.Name; });

struct StopCase {
  const char* Name;
  std::string Response;
  FetchFailure Failure;
  std::string Body;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const StopCase& testCase, std::ostream* out) {
  *out << testCase.Name;
}

class StopTransferTest : public ::testing::TestWithParam<StopCase> {};

// The server holds the connection open; the callback stops once it has the whole reply.
TEST_P(StopTransferTest, CallbackStopEndsTheTransferAtOnce) {
  // The server side reports through this promise whether the client closed its end within 5 s,
  // which shows the client hung up after stopping instead of waiting for the server.
  std::promise<bool> clientClosed;
  const std::string response = GetParam().Response;
  ScriptedServer server([&clientClosed, response](ServerConnection& connection) {
    connection.Send(response);
    clientClosed.set_value(connection.WaitForClientClose(5s));
  });
  ProgressLog log;
  // The hook returns false on the call that reports the last byte. The server never closes, so
  // this stop is what ends the fetch long before the wait limit.
  log.StopAtReceived = static_cast<std::uint32_t>(response.size());
  const auto fetched =
      FetchBodyWith(LocalFetchSettings(server.Port()), "127.0.0.1/setup.exe", log.Hook());
  EXPECT_EQ(fetched.Failure, GetParam().Failure);
  EXPECT_EQ(fetched.Result, GetParam().Body);
  // The last progress call reports exactly the response size, so the client made no further
  // receive after the hook said stop.
  EXPECT_EQ(log.Calls.back().Received, response.size());  // no receive after the stop
  auto closed = clientClosed.get_future();
  // The 2 s wait is shorter than the server's 5 s, so a ready future holding true means the client
  // closed its socket promptly after the stop.
  ASSERT_EQ(closed.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(closed.get());
}

// When the caller stops the transfer, a body is kept only if an announced length matches it (5 of
// 5). A shortfall is LengthMismatch, and without a length nothing can confirm the body, so the
// result is Stopped. Both failures return an empty body.
INSTANTIATE_TEST_SUITE_P(
    Replies, StopTransferTest,
    ::testing::Values(StopCase{"LengthShowsBodyIncomplete",
                               "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello",
                               FetchFailure::LengthMismatch, ""},
                      StopCase{"LengthConfirmsBody",
                               "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello",
                               FetchFailure::None, "hello"},
                      StopCase{"NoLengthCannotConfirmBody", "HTTP/1.0 200 OK\r\n\r\nhello",
                               FetchFailure::Stopped, ""}),
    [](const ::testing::TestParamInfo<StopCase>& caseInfo) { return caseInfo.param.Name; });

// WaitLimit bounds the time without new bytes. Each reply is held open, so all three end as
// Stalled, including the complete body with a matching length: without a stop from the hook, the
// client still waits for the server to close.
TEST(SlowServerTest, StalledOrNeverClosingServerEndsAfterTheWaitLimit) {
  const std::string replies[] = {
      "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhello",  // stalls in the body
      "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello",   // complete, but never closes
      "HTTP/1.0 200 OK\r\nContent-Len",                      // stalls in the header
  };
  for (const std::string& reply : replies) {
    // A new server for each reply, so each fetch gets its own held connection.
    ScriptedServer server(RepliesAndHolds(reply));
    FetchSettings settings = LocalFetchSettings(server.Port());
    settings.WaitLimit = 150ms;
    EXPECT_EQ(FetchBodyWith(settings, "127.0.0.1/a").Failure, FetchFailure::Stalled) << reply;
  }
}

TEST(SlowServerTest, HeaderDrippingByteByByteEndsAtTheHeaderTimeLimit) {
  // The header is 529 bytes; sent one byte every 5 ms, it takes over 2.6 s. Each gap stays far
  // under the 1000 ms WaitLimit, so only the 150 ms HeaderTimeLimit can end the fetch.
  const std::string header = "HTTP/1.0 200 OK\r\nX-Slow: " + std::string(500, 's') + "\r\n\r\n";
  ScriptedServer server([header](ServerConnection& connection) {
    connection.SendInPieces(header, 1, 5ms);  // each wait is far below the wait limit
  });
  FetchSettings settings = LocalFetchSettings(server.Port());
  settings.WaitLimit = 1000ms;
  settings.HeaderTimeLimit = 150ms;
  // Both entry points apply the same header time limit.
  EXPECT_EQ(FetchBodyWith(settings, "127.0.0.1/a").Failure, FetchFailure::HeaderTooSlow);
  EXPECT_EQ(QueryHeaderWith(settings, "127.0.0.1/a", "Content-Length").Failure,
            FetchFailure::HeaderTooSlow);
}

TEST(HostileServerTest, EndlessHeaderFailsAtTheHeaderSizeLimit) {
  // The single header line never ends and runs past kMaxHeaderBytes while the connection stays
  // open, so only the size check can end the fetch before the 3000 ms wait limit from the local
  // settings.
  ScriptedServer server(
      RepliesAndHolds("HTTP/1.0 200 OK\r\nX-Endless: " + std::string(kMaxHeaderBytes, 'e')));
  const FetchSettings settings = LocalFetchSettings(server.Port());
  EXPECT_EQ(FetchBodyWith(settings, "127.0.0.1/a").Failure, FetchFailure::HeaderTooLarge);
  EXPECT_EQ(QueryHeaderWith(settings, "127.0.0.1/a", "").Failure, FetchFailure::HeaderTooLarge);
}

TEST(HostileServerTest, BodyInMemoryFailsBeyondItsLimit) {
  // No length is announced, so the client can only judge the body by the bytes it has received.
  ScriptedServer server([](ServerConnection& connection) {
    const std::string megabyte(1024 * 1024, 'm');
    connection.Send("HTTP/1.0 200 OK\r\n\r\n");
    // sent counts the megabytes already sent and the loop runs while it is at most
    // kMaxBodyBytesInMemory, so the total sent always passes the limit, by up to one megabyte.
    for (std::uint64_t sent = 0; sent <= kMaxBodyBytesInMemory; sent += megabyte.size()) {
      // A failed send ends the script once the client has closed the connection.
      if (!connection.Send(megabyte)) {
        return;  // the client gave up, as it should
      }
    }
  });
  EXPECT_EQ(FetchBodyWith(LocalFetchSettings(server.Port()), "127.0.0.1/big").Failure,
            FetchFailure::BodyTooLarge);
}

// The target starts with known text. The three replies are a body shorter than its announced 100
// bytes, an empty body, and a 500 status. After each one, the target must still hold the earlier
// text and the returned byte count must be 0.
TEST(FetchToFileTest, FailedTransferLeavesTheEarlierFileAndNoPartialFile) {
  TemporaryFolder folder;
  const auto target = folder.Path() / "setup.exe";
  WriteFileText(target, "earlier download");
  const std::string replies[] = {
      "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'p'),  // cut short
      "HTTP/1.0 200 OK\r\n\r\n",                                                // empty body
      "HTTP/1.0 500 Server Error\r\n\r\n" + std::string(50, 'e'),
  };
  for (const std::string& reply : replies) {
    ScriptedServer server(Replies(reply));
    const auto fetched =
        FetchToFileWith(LocalFetchSettings(server.Port()), "127.0.0.1/setup.exe", target.string());
    EXPECT_NE(fetched.Failure, FetchFailure::None) << reply;
    EXPECT_EQ(fetched.Result, 0U);
    EXPECT_EQ(ReadFileText(target), "earlier download");
    // The listing must hold only the target, so no partly written file under any other name may
    // remain after a failure.
    EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"setup.exe"});
  }
}

}  // namespace
}  // namespace varnolt::net
