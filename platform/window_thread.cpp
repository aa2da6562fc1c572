#include "platform/window_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dialog_window_internal.h"

namespace varnolt::platform {
namespace {

using namespace std::chrono_literals;

// How long a waiting window thread sleeps between looks at its own events.
constexpr auto kWaitSlice = 10ms;

struct WindowCall {
  const std::function<void()>* Task;
  bool Done = false;
};

// The calls background threads have handed to the window thread, oldest first. The
// mutex guards the queue, each call's Done and the finishing of background threads.
std::mutex callsMutex;
std::condition_variable callsChanged;
std::deque<WindowCall*> pendingCalls;

// Runs every waiting call, on the window thread.
void ServePendingCalls() {
  std::unique_lock lock(callsMutex);
  while (!pendingCalls.empty()) {
    WindowCall* call = pendingCalls.front();
    pendingCalls.pop_front();
    lock.unlock();
    (*call->Task)();
    lock.lock();
    call->Done = true;
    callsChanged.notify_all();
  }
}

}  // namespace

void RunOnWindowThread(WindowHandle window, const std::function<void()>& task) {
  if (QThread::currentThread() == window->thread()) {
    task();
    return;
  }
  WindowCall call{&task};
  {
    std::lock_guard lock(callsMutex);
    pendingCalls.push_back(&call);
  }
  callsChanged.notify_all();  // a window thread in WaitServingWindows serves it at once
  QMetaObject::invokeMethod(QCoreApplication::instance(), &ServePendingCalls, Qt::QueuedConnection);
  std::unique_lock lock(callsMutex);
  callsChanged.wait(lock, [&] { return call.Done; });
}

BackgroundThread::BackgroundThread(std::function<void()> body)
    : thread_([this, body = std::move(body)] {
        body();
        std::lock_guard lock(callsMutex);
        finished_.store(true);
        callsChanged.notify_all();
      }) {}

BackgroundThread::~BackgroundThread() {
  WaitServingWindows();
}

void BackgroundThread::WaitServingWindows() {
  while (!finished_.load()) {
    ServePendingCalls();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::unique_lock lock(callsMutex);
    callsChanged.wait_for(lock, kWaitSlice,
                          [this] { return finished_.load() || !pendingCalls.empty(); });
  }
  ServePendingCalls();
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace varnolt::platform
