/*
 * Turns the download client's progress calls into paced repaints of a view. DownloadProgressHook
 * wraps ShowDownloadProgress, which stamps the current time and defers to ShowDownloadProgressAt;
 * the pacing state lives in the view, so one view must serve one transfer at a time.
 */
#include "update/download_progress.h"

#include "update/update_constants.h"

namespace varnolt::update {

std::string_view DownloadFileName(std::string_view url) {
  // For "a/b\c.zip" this gives "c.zip"; a trailing separator gives an empty name.
  const std::size_t separator = url.find_last_of("/\\");
  return separator == std::string_view::npos ? url : url.substr(separator + 1);
}

std::string DownloadProgressText(std::string_view url, std::uint32_t received,
                                 std::uint32_t expected) {
  std::string text = "Downloading, ";
  text.append(DownloadFileName(url));
  // Integer division rounds down: 1536 bytes shows as 1 kb.
  text += ", " + std::to_string(received / kBytesPerKilobyte) + " kb (of " +
          std::to_string(expected / kBytesPerKilobyte) + " kb)";
  return text;
}

bool ShowDownloadProgressAt(std::string_view url, std::uint32_t received, std::uint32_t expected,
                            DownloadProgressView* view, std::chrono::steady_clock::time_point now) {
  if (view == nullptr) {
    return false;  // no window to report to
  }
  DownloadProgressView::Pacing& pacing = view->ProgressPacing();
  // Only the final call, after the empty receive that ends the transfer, repeats a count.
  const bool finalCall = pacing.Called && received == pacing.LastReceived;
  // The first call always repaints.
  const bool due = !pacing.Repainted || finalCall || now - pacing.LastRepaint >= kRepaintInterval;
  // Updated on every call, repainted or not, so a repeated count is compared with the call just
  // before.
  pacing.Called = true;
  pacing.LastReceived = received;
  if (due) {
    view->SetProgressPosition(received);
    view->ShowDetailsNow(DownloadProgressText(url, received, expected));
    pacing.LastRepaint = now;
    pacing.Repainted = true;
  }
  // Answered even when nothing was repainted, so the transfer stops soon after the window closes.
  return view->WindowExists();
}

bool ShowDownloadProgress(std::string_view url, std::uint32_t received, std::uint32_t expected,
                          DownloadProgressView* view) {
  return ShowDownloadProgressAt(url, received, expected, view, std::chrono::steady_clock::now());
}

net::FetchProgress DownloadProgressHook(DownloadProgressView& view) {
  return [&view](const std::string& url, std::uint32_t received, std::uint32_t expected) {
    return ShowDownloadProgress(url, received, expected, &view);
  };
}

}  // namespace varnolt::update
