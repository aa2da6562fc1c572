#pragma once

// The download progress display: the progress callback that the update download hands to
// FetchToFile. It shows the transfer in the update wizard's window (progress bar and the
// one-line details text) and stops the transfer once the wizard has been closed.
//
// It touches the window only through DownloadProgressView, so it runs without a window in
// the tests; the updater wires the view to the real wizard. It keeps no state: every call
// recomputes the bar position and the whole line from its arguments.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolt::net {

// The three things of the wizard's window that the display touches. The calls come from
// the download thread; an implementation carries them out on the window's own thread and
// waits for them, and does nothing once the window is gone.
class DownloadProgressView {
 public:
  virtual ~DownloadProgressView() = default;

  // Moves the progress bar, whose unit is the byte.
  virtual void SetProgressPosition(std::uint32_t position) = 0;

  // Replaces the details text and repaints it at once.
  virtual void ShowDetailsNow(const std::string& text) = 0;

  virtual bool WindowExists() const = 0;
};

// The part of url after its last "/" or "\", or the whole url when it holds neither.
std::string_view DownloadFileName(std::string_view url);

// "Downloading, <file name>, <received> kb (of <expected> kb)", both counts in whole
// kilobytes of 1024 bytes, rounded down.
std::string DownloadProgressText(std::string_view url, std::uint32_t received,
                                 std::uint32_t expected);

// A FetchProgressCallback. user must point to a DownloadProgressView (pass it as
// static_cast<DownloadProgressView*>(&view)). Moves the bar to the received count, shows
// the progress text, pauses 50 ms (the download's only throttle) and returns non-zero
// while the window exists, 0 once it is gone, which stops the transfer.
std::int32_t ShowDownloadProgress(const char* url, std::uint32_t received, std::uint32_t expected,
                                  void* user);

}  // namespace varnolt::net
