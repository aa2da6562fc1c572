// The download progress display, without a window.

#include <gtest/gtest.h>

#include "update/download_progress.h"

#include <filesystem>

#include "tests/net/local_settings.h"
#include "tests/net/python_http_server.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::update {
namespace {

// One expected progress line; Received and Expected are byte counts, shown in whole kilobytes
// rounded down.
struct TextCase {
  const char* Name;
  const char* Url;
  std::uint32_t Received;
  std::uint32_t Expected;
  const char* Text;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const TextCase& testCase, std::ostream* out) {
  *out << testCase.Name;
}

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, ShowsFileNameAndWholeKilobytes) {
  EXPECT_EQ(DownloadProgressText(GetParam().Url, GetParam().Received, GetParam().Expected),
            GetParam().Text);
}

// Kilobytes are bytes divided by 1024 and truncated: 5000 gives 4, 1023 gives 0, 10300 and 10000
// give 10 and 9, and 0xFFFFFFFF gives 4194303. The file name is what follows the last slash or
// backslash, empty when the URL ends in one, and the whole URL when it has neither.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressTextTest,
    ::testing::Values(
        TextCase{"Example", "http://update.varnolt.example/files/setup.exe", 120 * 1024,
                 2048 * 1024, "Downloading, setup.exe, 120 kb (of 2048 kb)"},
        TextCase{"NoLengthYet", "http://h/a.zip", 5000, 0, "Downloading, a.zip, 4 kb (of 0 kb)"},
        TextCase{"UnderOneKilobyte", "http://h/a.zip", 1023, 0,
                 "Downloading, a.zip, 0 kb (of 0 kb)"},
        // The count includes the header, so it can end one kilobyte above the length.
        TextCase{"HeaderCounted", "http://h/a.zip", 10300, 10000,
                 "Downloading, a.zip, 10 kb (of 9 kb)"},
        TextCase{"EndsInSlash", "http://h/files/", 2048, 4096, "Downloading, , 2 kb (of 4 kb)"},
        TextCase{"BackslashAfterSlash", "http://h/files\\win\\setup.exe", 0, 0,
                 "Downloading, setup.exe, 0 kb (of 0 kb)"},
        TextCase{"NoSeparator", "setup.exe", 0, 0, "Downloading, setup.exe, 0 kb (of 0 kb)"},
        TextCase{"Largest", "h/x", 0xFFFFFFFF, 0xFFFFFFFF,
                 "Downloading, x, 4194303 kb (of 4194303 kb)"}),
    [](const ::testing::TestParamInfo<TextCase>& caseInfo) { return caseInfo.param.Name; });

// Records each call to the view, in order, as one string, so a test can compare the full sequence
// of bar moves and text lines.
class RecordingView : public DownloadProgressView {
 public:
  void SetProgressPosition(std::uint32_t position) override {
    events.push_back("position " + std::to_string(position));
  }
  void ShowDetailsNow(const std::string& text) override { events.push_back("text " + text); }
  // Tests flip exists to make the window vanish between calls.
  bool WindowExists() const override { return exists; }

  bool exists = true;
  std::vector<std::string> events;
};

TEST(ShowDownloadProgressTest, MovesTheBarWritesTheLineAndGoesOnWhileTheWindowExists) {
  RecordingView view;
  // A non-zero return lets the transfer go on while the window is there.
  EXPECT_NE(ShowDownloadProgress("http://h/files/setup.exe", 3000, 4096, &view), 0);
  view.exists = false;
  // The same count again: the final call, always shown.
  EXPECT_EQ(ShowDownloadProgress("http://h/files/setup.exe", 3000, 4096, &view), 0);
  EXPECT_EQ(view.events, (std::vector<std::string>{
                             "position 3000", "text Downloading, setup.exe, 2 kb (of 4 kb)",
                             "position 3000", "text Downloading, setup.exe, 2 kb (of 4 kb)"}));
  // With no view at all the call returns 0.
  EXPECT_EQ(ShowDownloadProgress("http://h/a", 1, 1, nullptr), 0);
}

// Repaints come at most once per 50 ms and on the final call; every call in between
// returns at once, still stopping the transfer once the window is gone.
TEST(ShowDownloadProgressTest, RepaintsAtMostEveryFiftyMillisecondsAndOnTheFinalCall) {
  using std::chrono::milliseconds;
  // Times are passed to ShowDownloadProgressAt explicitly, from a fixed start an hour after the
  // clock's epoch, so the test does not depend on real time.
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RecordingView view;
  const char* url = "http://h/a.zip";
  struct Call {
    int AtMs;
    std::uint32_t Received;
  };
  // Trace: 0 ms paints; 10 and 49 ms are under 50 ms after it and are skipped; 50 ms paints; 60
  // and 99 ms are skipped; 101 ms is 51 ms on and paints; 102 ms, only 1 ms later, paints because
  // the full 49152 bytes make it the final call.
  for (const Call call : {Call{0, 100}, Call{10, 8292}, Call{49, 16484}, Call{50, 24676},
                          Call{60, 32868}, Call{99, 41060}, Call{101, 49152}, Call{102, 49152}}) {
    EXPECT_NE(
        ShowDownloadProgressAt(url, call.Received, 49152, &view, start + milliseconds(call.AtMs)),
        0);
  }
  // 100 bytes show as 0 kb, 24676 bytes as 24 kb and 49152 bytes as 48 kb.
  EXPECT_EQ(view.events, (std::vector<std::string>{
                             "position 100", "text Downloading, a.zip, 0 kb (of 48 kb)",
                             "position 24676", "text Downloading, a.zip, 24 kb (of 48 kb)",
                             "position 49152", "text Downloading, a.zip, 48 kb (of 48 kb)",
                             "position 49152", "text Downloading, a.zip, 48 kb (of 48 kb)"}));
  view.exists = false;
  view.events.clear();
  // One millisecond after the last paint, with the window gone and no length known, the call
  // paints nothing and still returns 0 to stop the transfer.
  EXPECT_EQ(ShowDownloadProgressAt(url, 60000, 0, &view, start + milliseconds(103)), 0);
  EXPECT_TRUE(view.events.empty());
}

// A wizard window that the user closes after the first progress report.
class ClosedAfterFirstReport : public DownloadProgressView {
 public:
  // Reports are kept, but the window never exists, so the first report already tells the download
  // to stop.
  void SetProgressPosition(std::uint32_t position) override { positions.push_back(position); }
  void ShowDetailsNow(const std::string& text) override { texts.push_back(text); }
  bool WindowExists() const override { return false; }

  std::vector<std::uint32_t> positions;
  std::vector<std::string> texts;
};

TEST(DownloadProgressHookTest, ClosingTheWizardStopsTheDownload) {
  using net::FetchFailure;
  testing::TemporaryFolder served;
  testing::TemporaryFolder downloads;
  // 2 MiB of served data, so stopping after the first report leaves the transfer incomplete.
  testing::WriteFileText(served.Path() / "archive.zip", std::string(2 * 1024 * 1024, 'a'));
  const net::testing::PythonHttpServer server(served.Path());
  ClosedAfterFirstReport view;
  const auto target = downloads.Path() / "archive.zip";
  const auto fetched = net::FetchToFileWith(net::testing::LocalFetchSettings(server.Port()),
                                            "http://127.0.0.1/archive.zip", target.string(),
                                            DownloadProgressHook(view));
  // The stopped transfer ends as a length mismatch with no result, and no file is left in the
  // downloads folder.
  EXPECT_EQ(fetched.Failure, FetchFailure::LengthMismatch);
  EXPECT_EQ(fetched.Result, 0U);
  ASSERT_EQ(view.texts.size(), 1U);  // no data was read after the window had gone
  // rfind with position 0 only matches at the start, so this checks the line's prefix.
  EXPECT_EQ(view.texts[0].rfind("Downloading, archive.zip, ", 0), 0U) << view.texts[0];
  EXPECT_TRUE(downloads.EntryNames().empty());
}

}  // namespace
}  // namespace varnolt::update
