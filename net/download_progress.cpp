/*
 * Shows download progress in a DownloadProgressView, pacing the repaints with the Pacing record
 * that the view holds across calls. ShowDownloadProgress stamps the current time and passes it to
 * ShowDownloadProgressAt, so tests can drive the pacing with chosen times.
 */
#include "net/download_progress.h"

#include "net/http_constants.h"

namespace varnolt::net {

std::string_view DownloadFileName(std::string_view url) {
  const std::size_t separator = url.find_last_of("/\\");
  return separator == std::string_view::npos ? url : url.substr(separator + 1);
}

std::string DownloadProgressText(std::string_view url, std::uint32_t received,
                                 std::uint32_t expected) {
  std::string text = "Downloading, ";
  text.append(DownloadFileName(url));
  // Integer division rounds down, so a count below one kilobyte shows as 0 kb.
  text += ", " + std::to_string(received / kBytesPerKilobyte) + " kb (of " +
          std::to_string(expected / kBytesPerKilobyte) + " kb)";
  return text;
}

std::int32_t ShowDownloadProgressAt(const char* url, std::uint32_t received, std::uint32_t expected,
                                    void* user, std::chrono::steady_clock::time_point now) {
  auto* view = static_cast<DownloadProgressView*>(user);
  if (view == nullptr) {
    return 0;  // no window to report to
  }
  DownloadProgressView::Pacing& pacing = view->ProgressPacing();
  // Only the final call, after the empty receive that ends the transfer, repeats a count.
  const bool finalCall = pacing.Called && received == pacing.LastReceived;
  // The first call and the final call always repaint, so the complete count is always shown; other
  // calls wait out kRepaintInterval.
  const bool due = !pacing.Repainted || finalCall || now - pacing.LastRepaint >= kRepaintInterval;
  pacing.Called = true;
  pacing.LastReceived = received;
  if (due) {
    view->SetProgressPosition(received);
    view->ShowDetailsNow(DownloadProgressText(url == nullptr ? "" : url, received, expected));
    pacing.LastRepaint = now;
    pacing.Repainted = true;
  }
  // This is checked on every call, repainted or not, so closing the window stops the transfer at
  // the next receive.
  return view->WindowExists() ? 1 : 0;
}

std::int32_t ShowDownloadProgress(const char* url, std::uint32_t received, std::uint32_t expected,
                                  void* user) {
  return ShowDownloadProgressAt(url, received, expected, user, std::chrono::steady_clock::now());
}

}  // namespace varnolt::net
