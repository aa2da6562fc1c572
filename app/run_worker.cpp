#include "app/run_worker.h"

#include <QThread>

#include "platform/thread_priority.h"
#include "wavesplit/paced_reporter.h"

namespace varnolt::app {

RunWorker::~RunWorker() {
  if (thread_ != nullptr) {
    thread_->wait();
  }
}

void RunWorker::Start(const wavesplit::SplitJob& job, wavesplit::RunControl& control) {
  // The window starts a run only once the last one's Finished has arrived: the window's
  // thread never waits for a worker.
  Q_ASSERT(thread_ == nullptr);
  control.MarkRunning();
  QThread* thread = QThread::create([this, job, &control] {
    // Qt's thread priorities do not reach ordinary Linux threads, so the thread also
    // lowers its own nice value, once.
    platform::LowerCurrentThreadPriority();
    // At most about ten progress texts a second reach the window, however fast the disk.
    wavesplit::PacedReporter paced(*this);
    lastOutcome_.store(wavesplit::RunSplitJob(job, paced, control));
  });
  thread->setParent(this);
  // Delivered on the window's thread after every report the run posted before it.
  connect(thread, &QThread::finished, this, [this, thread] {
    thread->deleteLater();
    if (thread_ == thread) {
      thread_ = nullptr;
      Q_EMIT Finished();
    }
  });
  thread_ = thread;
  thread->start(QThread::LowPriority);
}

void RunWorker::ShowStatus(const std::string& text, wavesplit::StatusKind /*kind*/) {
  Q_EMIT StatusShown(text);
}

void RunWorker::ReplaceTrackNames(const std::string& text) {
  Q_EMIT TrackNamesReplaced(text);
}

}  // namespace varnolt::app
