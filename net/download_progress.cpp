#include "net/download_progress.h"

#include <thread>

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
  text += ", " + std::to_string(received / kBytesPerKilobyte) + " kb (of " +
          std::to_string(expected / kBytesPerKilobyte) + " kb)";
  return text;
}

std::int32_t ShowDownloadProgress(const char* url, std::uint32_t received, std::uint32_t expected,
                                  void* user) {
  auto* view = static_cast<DownloadProgressView*>(user);
  if (view == nullptr) {
    return 0;  // no window to report to
  }
  view->SetProgressPosition(received);
  view->ShowDetailsNow(DownloadProgressText(url == nullptr ? "" : url, received, expected));
  std::this_thread::sleep_for(kProgressPause);
  return view->WindowExists() ? 1 : 0;
}

}  // namespace varnolt::net
