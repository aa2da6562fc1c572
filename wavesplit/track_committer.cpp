#include "wavesplit/track_committer.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace varnolt::wavesplit {
namespace {

std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

TrackCommitter::TrackCommitter(NameCheck check) : check_(std::move(check)) {}

TrackCommitter::~TrackCommitter() {
  (void)Finish();
}

void TrackCommitter::Hand(platform::AtomicFile file, int step) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kMaxWaiting || failure_; });
  if (failure_) {
    file.Discard();
    return;
  }
  waiting_.push_back(std::make_unique<Waiting>(Waiting{std::move(file), step}));
  if (!thread_.joinable()) {
    finishing_ = false;
    try {
      thread_ = std::thread([this] { CommitLoop(); });
    } catch (const std::system_error&) {
      // No thread to be had: the track is committed here and now, as if the run waited.
      std::unique_ptr<Waiting> track = std::move(waiting_.back());
      waiting_.pop_back();
      lock.unlock();
      Commit(*track);
      return;
    }
  }
  changed_.notify_all();
}

std::optional<CommitFailure> TrackCommitter::Failure() const {
  if (!failed_.load()) {
    return std::nullopt;
  }
  const std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<CommitFailure> TrackCommitter::Finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
  const std::lock_guard lock(mutex_);
  return failure_;
}

void TrackCommitter::CommitLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !waiting_.empty() || finishing_; });
    if (waiting_.empty()) {
      return;
    }
    std::unique_ptr<Waiting> track = std::move(waiting_.front());
    waiting_.pop_front();
    if (failure_) {
      track->File.Discard();
      continue;
    }
    changed_.notify_all();  // room for the next track
    lock.unlock();
    Commit(*track);
    lock.lock();
  }
}

// Runs without the lock; only this thread commits, so tracks take their names in order.
void TrackCommitter::Commit(Waiting& track) {
  const std::string target = track.File.Target();
  // A run failure's code: the errno value, or one of the run's own kinds from the check.
  int error = track.File.FlushToDisk().SystemError;
  if (error == 0 && check_) {
    error = check_(track.File);
    if (error != 0) {
      track.File.Discard();
    }
  }
  if (error == 0) {
    error = track.File.TakeName().SystemError;
  }
  if (error == 0) {
    NoteRenamed(target);
    const std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      SyncRenamedFolders();
    }
    return;
  }
  SyncRenamedFolders();
  const std::lock_guard lock(mutex_);
  if (!failure_) {
    failure_ = CommitFailure{RunFailure{error, target}, track.Step};
    failed_.store(true);
  }
  // The tracks handed over after this one never take their names.
  for (const auto& later : waiting_) {
    later->File.Discard();
  }
  waiting_.clear();
  changed_.notify_all();
}

}  // namespace varnolt::wavesplit

namespace varnolt::wavesplit {

// A rename lasts through a crash once its folder is flushed. One flush of a folder covers
// every rename made in it before, so while more tracks wait it is put off until the last
// of them has its name; the run never ends before that.
void TrackCommitter::NoteRenamed(const std::string& target) {
  const bool known = std::any_of(renamed_.begin(), renamed_.end(), [&](const std::string& other) {
    return FolderPart(other) == FolderPart(target);
  });
  if (!known) {
    renamed_.push_back(target);
  }
}

void TrackCommitter::SyncRenamedFolders() {
  for (const std::string& target : renamed_) {
    platform::SyncFolderOf(target);
  }
  renamed_.clear();
}

}  // namespace varnolt::wavesplit
