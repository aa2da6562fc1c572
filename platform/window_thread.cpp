#include "platform/window_thread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include "platform/dialog_window_internal.h"

namespace varnolt::platform {

void RunOnWindowThread(WindowHandle window, const std::function<void()>& task) {
  if (QThread::currentThread() == window->thread()) {
    task();
    return;
  }
  QMetaObject::invokeMethod(window, task, Qt::BlockingQueuedConnection);
}

BackgroundThread::BackgroundThread(std::function<void()> body)
    : thread_(QThread::create(std::move(body))) {
  thread_->start();
}

BackgroundThread::~BackgroundThread() {
  WaitServingWindows();
}

bool BackgroundThread::Finished() const {
  return thread_->isFinished();
}

void BackgroundThread::WaitServingWindows() {
  if (!thread_->isFinished()) {
    QEventLoop loop;
    QObject::connect(thread_.get(), &QThread::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    if (!thread_->isFinished()) {
      loop.exec();
    }
  }
  thread_->wait();
}

}  // namespace varnolt::platform
