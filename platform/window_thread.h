#pragma once

// Threads that work beside the windows, and their way into them.
//
// Windows belong to the thread that runs them. A background thread changes a window only
// through RunOnWindowThread, which hands the task to the window's thread and waits until
// it has run there, so the background thread sees every change done when the call
// returns, exactly as with a direct call.
//
// The window thread serves these calls from its event loop, and also directly while it
// waits for a background thread to end (WaitServingWindows). That second way does not
// depend on Qt delivering posted events, which it does not do in an event loop nested
// inside the delivery of another posted event; so a window thread that waits for a worker
// can never dead-lock against the worker's last calls.

#include <atomic>
#include <functional>
#include <thread>

#include "platform/dialog_window.h"

namespace varnolt::platform {

// Runs task on the thread that owns window and returns when it has run. Called on that
// thread itself, it runs the task at once.
void RunOnWindowThread(WindowHandle window, const std::function<void()>& task);

// One background thread (a std::thread), started at once with its body.
class BackgroundThread {
 public:
  explicit BackgroundThread(std::function<void()> body);
  ~BackgroundThread();  // waits for the body to end
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  bool Finished() const { return finished_.load(); }

  // Waits until the body has ended. The calling window thread serves the body's
  // RunOnWindowThread calls meanwhile and keeps its windows painted; user input waits.
  void WaitServingWindows();

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace varnolt::platform
