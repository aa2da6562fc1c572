// Progress texts at a readable pace, and the last one always shown.

#include "wavesplit/paced_reporter.h"

#include <gtest/gtest.h>

#include "tests/support/recording_reporter.h"

namespace varnolt::wavesplit {
namespace {

using std::chrono::milliseconds;
using testing::RecordingReporter;

// Records every report in one list, in the order it arrives.
class OrderReporter final : public Reporter {
 public:
  // Prefixes each report with its kind, so one list shows both the order of reports and whether a
  // text arrived as progress or as a message.
  void ShowStatus(const std::string& text, StatusKind kind) override {
    seen.push_back((kind == StatusKind::Progress ? "progress " : "message ") + text);
  }
  void ReplaceTrackNames(const std::string& text) override { seen.push_back("names " + text); }
  void FailureDetail(const RunFailure& failure) override {
    seen.push_back("failure " + failure.Path);
  }

  // Every report the paced reporter passed on, in arrival order; each case compares the whole list
  // with its expected one.
  std::vector<std::string> seen;
};

TEST(PacedReporter, PassesProgressAtMostOncePerPauseAndTheNewestBeforeAnythingElse) {
  using Step = std::pair<int, const char*>;  // milliseconds since the start, progress text
  const struct {
    const char* name;
    std::vector<Step> progress;
    const char* then;  // what the run reports next
    std::vector<std::string> expected;
  } cases[] = {
      {"the first passes at once", {{0, "a"}}, "message", {"progress a", "message end"}},
      {"texts within the pause are held, the newest goes out at the end",
       {{0, "a"}, {10, "b"}, {20, "c"}},
       "message",
       {"progress a", "progress c", "message end"}},
      {"a text after the pause passes",
       {{0, "a"}, {50, "b"}, {100, "c"}, {150, "d"}, {260, "e"}},
       "message",
       {"progress a", "progress c", "progress e", "message end"}},
      {"the held text comes before a failure's detail",
       {{0, "a"}, {1, "b"}},
       "failure",
       {"progress a", "progress b", "failure f"}},
      {"and before the track list",
       {{0, "a"}, {1, "b"}},
       "names",
       {"progress a", "progress b", "names n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderReporter target;
    // The clock lambda captures now by reference, so the paced reporter reads whatever time the
    // loop has just set.
    std::chrono::steady_clock::time_point now{};
    PacedReporter paced(target, [&] { return now; });
    // In the third case, a at 0 passes, b at 50 is held, c at 100 passes, d at 150 is held and e
    // at 260 passes, so nothing is held when the end message comes.
    for (const auto& [at, text] : c.progress) {
      now = std::chrono::steady_clock::time_point{} + milliseconds(at);
      paced.ShowStatus(text, StatusKind::Progress);
    }
    // Each closing report is one that is not progress; in the last two cases b, sent 1 ms after a,
    // is still held and must come out before it.
    const std::string then = c.then;
    if (then == "message") {
      paced.ShowStatus("end", StatusKind::Message);
    } else if (then == "failure") {
      // OrderReporter records only the failure's path, f.
      paced.FailureDetail({1, "f"});
    } else {
      paced.ReplaceTrackNames("n");
    }
    EXPECT_EQ(target.seen, c.expected);
  }
}

// The clock never moves here, yet both messages reach the target at once and in order.
TEST(PacedReporter, HoldsBackNoMessage) {
  RecordingReporter target;
  std::chrono::steady_clock::time_point now{};
  PacedReporter paced(target, [&] { return now; });
  paced.ShowStatus(" first", StatusKind::Message);
  paced.ShowStatus(" second", StatusKind::Message);
  EXPECT_EQ(target.messages, (std::vector<std::string>{" first", " second"}));
}

}  // namespace
}  // namespace varnolt::wavesplit
