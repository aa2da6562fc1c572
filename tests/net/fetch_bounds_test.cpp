// Every wait of a fetch ends: servers on 127.0.0.1 that never accept, never answer, drip
// their bytes or send too many end at the wait limit, the overall limit or the body cap,
// and a cancel flag set from another thread ends any wait within a fraction of a second.
// The time bounds asserted here are generous (a loaded machine must pass them); they check
// that a call ends, not how fast.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "local_settings.h"
#include "net/fetch_settings.h"
#include "scripted_server.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::net {
namespace {

using ::varnolt::testing::ReadFileText;
using ::varnolt::testing::TemporaryFolder;
using ::varnolt::testing::WriteFileText;

using namespace std::chrono_literals;
using testing::LocalFetchSettings;
using testing::ScriptedServer;
using testing::ServerConnection;
using testing::UnacceptingListener;
using Clock = std::chrono::steady_clock;

constexpr auto kBoundedCallLimit = 5s;  // a bounded call returns well within this
constexpr auto kCancelledCallLimit = 3s;
constexpr auto kCancelAfter = 300ms;
constexpr auto kHold = 60s;  // longer than any test; the server's end cuts it short
constexpr const char* kEarlierDownload = "earlier download";

enum class Operation { Body, File, Header };

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::Body:
      return "FetchBody";
    case Operation::File:
      return "FetchToFile";
    case Operation::Header:
      return "QueryHeader";
  }
  return "";
}

// Runs one operation against 127.0.0.1 and returns its failure. FetchToFile goes to a
// target that holds an earlier download, which every failure must leave as it was, with
// no other file beside it.
FetchFailure RunAgainstLocalServer(Operation operation, const FetchSettings& settings) {
  const std::string url = "127.0.0.1/setup.exe";
  switch (operation) {
    case Operation::Body: {
      const auto fetched = FetchBodyWith(settings, url);
      EXPECT_EQ(fetched.Result.empty(), fetched.Failure != FetchFailure::None);
      return fetched.Failure.Kind;
    }
    case Operation::File: {
      TemporaryFolder folder;
      const auto target = folder.Path() / "setup.exe";
      WriteFileText(target, kEarlierDownload);
      const auto fetched = FetchToFileWith(settings, url, target.string());
      if (fetched.Failure != FetchFailure::None) {
        EXPECT_EQ(fetched.Result, 0U);
        EXPECT_EQ(ReadFileText(target), kEarlierDownload);
        EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"setup.exe"});
      }
      return fetched.Failure.Kind;
    }
    case Operation::Header:
      return QueryHeaderWith(settings, url, "Content-Length").Failure.Kind;
  }
  return FetchFailure::None;
}

// A server on 127.0.0.1 for one case: a scripted one, or, without a script, a listener that
// never accepts.
class CaseServer {
 public:
  explicit CaseServer(const ScriptedServer::Script& script) {
    if (script) {
      scripted_.emplace(script);
    } else {
      unaccepting_.emplace();
    }
  }
  std::uint16_t Port() const { return scripted_ ? scripted_->Port() : unaccepting_->Port(); }

 private:
  std::optional<ScriptedServer> scripted_;
  std::optional<UnacceptingListener> unaccepting_;
};

ScriptedServer::Script NeverAnswers() {
  return [](ServerConnection& connection) { connection.WaitForClientClose(kHold); };
}

// Sends bytes and holds the connection open without another byte.
ScriptedServer::Script SendsAndHolds(std::string bytes) {
  return [bytes](ServerConnection& connection) {
    connection.Send(bytes);
    connection.WaitForClientClose(kHold);
  };
}

// Sends head at once, then drip one byte every 100 ms, each far inside the wait limit.
ScriptedServer::Script Drips(std::string head, std::string drip) {
  return [head, drip](ServerConnection& connection) {
    if (connection.Send(head)) {
      connection.SendInPieces(drip, 1, 100ms);
    }
  };
}

const std::string kOkHeader = "HTTP/1.0 200 OK\r\n\r\n";
const std::string kLongHeader = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";

struct BoundCase {
  const char* Name;
  ScriptedServer::Script Script;  // none: a listener that never accepts
  std::chrono::milliseconds OverallLimit;
  std::uint64_t MaxBodyBytes;
  FetchFailure Failure;
  std::vector<Operation> Operations;
};

void PrintTo(const BoundCase& boundCase, std::ostream* out) {
  *out << boundCase.Name;
}

class FetchBoundsTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(FetchBoundsTest, EndsWithItsFailureWellWithinTheBound) {
  const BoundCase& boundCase = GetParam();
  const CaseServer server(boundCase.Script);
  FetchSettings settings = LocalFetchSettings(server.Port());
  settings.WaitLimit = 300ms;
  settings.HeaderTimeLimit = 60s;  // out of the way: these cases are about the other bounds
  settings.OverallLimit = boundCase.OverallLimit;
  settings.MaxBodyBytes = boundCase.MaxBodyBytes;
  for (const Operation operation : boundCase.Operations) {
    const auto start = Clock::now();
    EXPECT_EQ(RunAgainstLocalServer(operation, settings), boundCase.Failure) << NameOf(operation);
    EXPECT_LT(Clock::now() - start, kBoundedCallLimit) << NameOf(operation);
  }
}

const std::vector<Operation> kAll = {Operation::Body, Operation::File, Operation::Header};
const std::vector<Operation> kBodies = {Operation::Body, Operation::File};

INSTANTIATE_TEST_SUITE_P(
    Servers, FetchBoundsTest,
    ::testing::Values(
        BoundCase{"NeverAccepts", nullptr, 0ms, 0, FetchFailure::Connect, kAll},
        BoundCase{"AcceptsAndNeverAnswers", NeverAnswers(), 0ms, 0, FetchFailure::Stalled, kAll},
        BoundCase{"DripsTheHeader", Drips("HTTP/1.0 200 OK\r\nX-Drip: ", std::string(1000, 'd')),
                  800ms, 0, FetchFailure::TimedOut, kAll},
        BoundCase{"DripsTheBodyPastTheOverallLimit", Drips(kLongHeader, std::string(1000, 'b')),
                  800ms, 0, FetchFailure::TimedOut, kBodies},
        // The server then holds: only a refusal on the length line ends it before the wait
        // limit would.
        BoundCase{"AnnouncesALengthOverTheCap",
                  SendsAndHolds("HTTP/1.0 200 OK\r\nContent-Length: 1001\r\n\r\nxy"), 0ms, 1000,
                  FetchFailure::BodyTooLarge, kBodies},
        BoundCase{"SendsAnUnannouncedBodyOverTheCap",
                  SendsAndHolds(kOkHeader + std::string(1001, 'b')), 0ms, 1000,
                  FetchFailure::BodyTooLarge, kBodies}),
    [](const ::testing::TestParamInfo<BoundCase>& caseInfo) { return caseInfo.param.Name; });

TEST(BodyCapTest, BodyOfExactlyTheCapIsAccepted) {
  const std::string body(1000, 'b');
  for (const std::string& header :
       {kOkHeader, std::string("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n")}) {
    ScriptedServer server([&](ServerConnection& connection) { connection.Send(header + body); });
    FetchSettings settings = LocalFetchSettings(server.Port());
    settings.MaxBodyBytes = body.size();
    const auto fetched = FetchBodyWith(settings, "127.0.0.1/a");
    EXPECT_EQ(fetched.Failure, FetchFailure::None) << header;
    EXPECT_EQ(fetched.Result, body);

    TemporaryFolder folder;
    const auto target = folder.Path() / "a";
    const auto written = FetchToFileWith(settings, "127.0.0.1/a", target.string());
    EXPECT_EQ(written.Failure, FetchFailure::None) << header;
    EXPECT_EQ(written.Result, body.size());
    EXPECT_EQ(ReadFileText(target), body);
  }
}

struct CancelCase {
  const char* Name;
  ScriptedServer::Script Script;  // none: a listener that never accepts
  std::chrono::milliseconds HeaderQueryPause;
  std::vector<Operation> Operations;
};

void PrintTo(const CancelCase& cancelCase, std::ostream* out) {
  *out << cancelCase.Name;
}

class CancelTest : public ::testing::TestWithParam<CancelCase> {};

// With the product's long limits, only the cancel flag can end these calls in time.
TEST_P(CancelTest, CancelFromAnotherThreadEndsTheWait) {
  const CancelCase& cancelCase = GetParam();
  const CaseServer server(cancelCase.Script);
  for (const Operation operation : cancelCase.Operations) {
    std::atomic<bool> cancel{false};
    FetchSettings settings = LocalFetchSettings(server.Port());
    settings.WaitLimit = kWaitLimit;
    settings.HeaderTimeLimit = kHeaderTimeLimit;
    settings.HeaderQueryPause = cancelCase.HeaderQueryPause;
    settings.Cancel = &cancel;
    const auto start = Clock::now();
    std::jthread canceller([&cancel] {
      std::this_thread::sleep_for(kCancelAfter);
      cancel = true;
    });
    EXPECT_EQ(RunAgainstLocalServer(operation, settings), FetchFailure::Cancelled)
        << NameOf(operation);
    EXPECT_LT(Clock::now() - start, kCancelledCallLimit) << NameOf(operation);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, CancelTest,
    ::testing::Values(CancelCase{"WhileConnecting", nullptr, 1ms, kAll},
                      CancelCase{"WhileWaitingForTheHeader", NeverAnswers(), 1ms, kAll},
                      CancelCase{"WhileWaitingForTheBody",
                                 SendsAndHolds(kLongHeader + "part of it"), 1ms, kBodies},
                      CancelCase{"DuringTheHeaderQueryPause",
                                 SendsAndHolds("HTTP/1.0 200 OK\r\n"),
                                 kWaitLimit,
                                 {Operation::Header}}),
    [](const ::testing::TestParamInfo<CancelCase>& caseInfo) { return caseInfo.param.Name; });

// Sets the cancel flag in the hook's last call, the one after the server has closed: the
// second call that shows the whole response.
struct CancelAtTheEnd {
  std::atomic<bool> Cancel{false};
  std::uint32_t ResponseSize = 0;
  int CallsAtFullSize = 0;

  FetchProgress OnFinalCall() {
    return [this](const std::string& /*url*/, std::uint32_t received, std::uint32_t /*expected*/) {
      if (received == ResponseSize && ++CallsAtFullSize == 2) {
        Cancel = true;
      }
      return true;
    };
  }
};

// A cancel that comes with the server's close still wins: the caller has given up, so the
// complete download must not replace the earlier file.
TEST(CancelTest, CancelAtTheLastCallLeavesTheTargetAsItWas) {
  const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\nnew download";
  ScriptedServer server([&response](ServerConnection& connection) { connection.Send(response); });
  CancelAtTheEnd state;
  state.ResponseSize = static_cast<std::uint32_t>(response.size());
  FetchSettings settings = LocalFetchSettings(server.Port());
  settings.Cancel = &state.Cancel;
  TemporaryFolder folder;
  const auto target = folder.Path() / "setup.exe";
  WriteFileText(target, kEarlierDownload);
  const auto fetched =
      FetchToFileWith(settings, "127.0.0.1/setup.exe", target.string(), state.OnFinalCall());
  EXPECT_EQ(state.CallsAtFullSize, 2);
  EXPECT_EQ(fetched.Failure, FetchFailure::Cancelled);
  EXPECT_EQ(ReadFileText(target), kEarlierDownload);
  EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"setup.exe"});
}

}  // namespace
}  // namespace varnolt::net
