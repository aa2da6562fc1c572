#pragma once

// The download progress display: the progress hook that the update download hands to the
// download client. It shows the transfer in the update wizard's window (progress bar and
// the one-line details text) and stops the transfer once the wizard has been closed.
//
// It touches the window only through DownloadProgressView, so it runs without a window in
// the tests; the updater wires the view to the real wizard. Every repaint recomputes the
// bar position and the whole line from the call's arguments; the only state is when the
// view was last repainted, kept in the view.
//
// Repaints are paced, not the transfer: a call repaints when kRepaintInterval has passed
// since the last repaint, and on the transfer's final call (the one after the server has
// closed the connection, which repeats the previous count); any other call returns at
// once. So the window is repainted at most about 20 times a second while the download
// runs at the speed of the connection.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/fetch_settings.h"

namespace varnolt::update {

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

  // When ShowDownloadProgress last repainted this view, and the count of its last call.
  struct Pacing {
    std::chrono::steady_clock::time_point LastRepaint{};
    std::uint32_t LastReceived = 0;
    bool Repainted = false;
    bool Called = false;
  };
  Pacing& ProgressPacing() { return pacing_; }

 private:
  Pacing pacing_;
};

// The part of url after its last "/" or "\", or the whole url when it holds neither.
std::string_view DownloadFileName(std::string_view url);

// "Downloading, <file name>, <received> kb (of <expected> kb)", both counts in whole
// kilobytes of 1024 bytes, rounded down.
std::string DownloadProgressText(std::string_view url, std::uint32_t received,
                                 std::uint32_t expected);

// When a repaint is due (see above), moves view's bar to the received count and shows the
// progress text. Returns true while the window exists, false once it is gone (or for no
// view), which stops the transfer. It never pauses.
bool ShowDownloadProgress(std::string_view url, std::uint32_t received, std::uint32_t expected,
                          DownloadProgressView* view);

// ShowDownloadProgress with the time of the call given, for tests of the pacing.
bool ShowDownloadProgressAt(std::string_view url, std::uint32_t received, std::uint32_t expected,
                            DownloadProgressView* view, std::chrono::steady_clock::time_point now);

// The download client's progress hook that shows the transfer in view.
net::FetchProgress DownloadProgressHook(DownloadProgressView& view);

}  // namespace varnolt::update
