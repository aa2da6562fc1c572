#pragma once

// Threads that work beside the windows, and their way into them.
//
// Windows belong to the thread that runs them. A background thread changes a window only
// through RunOnWindowThread, which hands the task to the window's thread and waits until
// it has run there (a blocking queued call), so the background thread sees every change
// done when the call returns, exactly as with a direct call.

#include <functional>
#include <memory>

#include "platform/dialog_window.h"

class QThread;

namespace varnolt::platform {

// Runs task on the thread that owns window and returns when it has run. Called on that
// thread itself, it runs the task at once.
void RunOnWindowThread(WindowHandle window, const std::function<void()>& task);

// One background thread, started at once with its body.
class BackgroundThread {
 public:
  explicit BackgroundThread(std::function<void()> body);
  ~BackgroundThread();  // waits for the body to end
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  bool Finished() const;

  // Waits until the body has ended. The calling window thread keeps serving events
  // meanwhile, so the body's RunOnWindowThread calls cannot dead-lock against the wait.
  void WaitServingWindows();

 private:
  std::unique_ptr<QThread> thread_;
};

}  // namespace varnolt::platform
