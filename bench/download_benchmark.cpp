// Download speed: a 32 MiB archive from Python's http.server on 127.0.0.1 through
// FetchToFile with the wizard's progress display, side by side with `curl -o` fetching the
// same file in the same run. Each iteration is one whole download to a fresh file.
//
//   build/release/bench/download_benchmark --benchmark_repetitions=9
//     --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "net/fetch_settings.h"
#include "tests/net/local_settings.h"
#include "tests/net/python_http_server.h"
#include "tests/support/temporary_folder.h"
#include "update/download_progress.h"

namespace {

constexpr std::int64_t kArchiveBytes = 32 * 1024 * 1024;

// What the wizard's view costs per repaint, without a window: the bar position and the
// details text are produced; WindowExists is checked on every call, as in the wizard.
class CountingView : public varnolt::update::DownloadProgressView {
 public:
  void SetProgressPosition(std::uint32_t position) override { position_ = position; }
  void ShowDetailsNow(const std::string& text) override {
    text_ = text;
    ++repaints_;
  }
  bool WindowExists() const override { return true; }
  std::int64_t Repaints() const { return repaints_; }

 private:
  std::int64_t repaints_ = 0;
  std::uint32_t position_ = 0;
  std::string text_;
};

struct Release {
  Release() {
    std::string bytes(static_cast<std::size_t>(kArchiveBytes), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>(i * 2654435761U >> 24);
    }
    varnolt::testing::WriteFileText(Served.Path() / "archive.tar.gz", bytes);
    Server = std::make_unique<varnolt::net::testing::PythonHttpServer>(Served.Path());
  }
  std::string Address() const { return "http://127.0.0.1/archive.tar.gz"; }
  varnolt::testing::TemporaryFolder Served;
  varnolt::testing::TemporaryFolder Target;
  std::unique_ptr<varnolt::net::testing::PythonHttpServer> Server;
};

Release& SharedRelease() {
  static Release release;
  return release;
}

void FetchToFileWithProgress(benchmark::State& state) {
  Release& release = SharedRelease();
  const varnolt::net::FetchSettings settings =
      varnolt::net::testing::LocalFetchSettings(release.Server->Port());
  const std::string path = release.Target / "archive.tar.gz";
  CountingView view;
  for (auto _ : state) {
    const auto written = varnolt::net::FetchToFileWith(settings, release.Address(), path,
                                                       varnolt::update::DownloadProgressHook(view))
                             .Result;
    if (written != kArchiveBytes) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kArchiveBytes);
  state.counters["repaints"] =
      benchmark::Counter(static_cast<double>(view.Repaints()), benchmark::Counter::kAvgIterations);
}

void CurlToFile(benchmark::State& state) {
  Release& release = SharedRelease();
  const std::string command = "curl --silent --fail -o '" + (release.Target / "curl.tar.gz") +
                              "' http://127.0.0.1:" + std::to_string(release.Server->Port()) +
                              "/archive.tar.gz";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kArchiveBytes);
}

BENCHMARK(FetchToFileWithProgress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
