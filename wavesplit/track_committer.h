#pragma once

// Gives finished tracks their names on a thread of its own, so that flushing a track to the
// disk overlaps with reading and writing the next one.
//
// A kept track's file is complete when it is handed over. The committer then, in the order
// the tracks were handed over and one at a time: flushes the file to disk and closes it,
// runs the name check, renames the file to the track's name and flushes the folder (once
// for tracks renamed one after another, after the last of them). So a
// track still takes its name only once it is complete and on disk. At most a few tracks
// wait at once (Hand waits for room), which bounds open files and memory.
//
// The first failure stops it: that track's file is removed, every track handed over after
// it is removed unnamed, and the failure, with the worker step of the hand-over, waits
// for the run to collect it (Failure, or Finish). A run that ends, whatever the ending,
// calls Finish: every track handed over before a failure then has its name (as it would
// have had, had the run waited for each flush), and the run reports that failure first.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "wavesplit/error_text.h"

namespace varnolt::wavesplit {

struct CommitFailure {
  RunFailure Failure;
  int Step = 0;  // the worker step that handed the track over
};

class TrackCommitter {
 public:
  // Checks the track's name right before its rename, on the committer's thread, for one
  // track after the other in the order they were handed over; it is given the track's
  // flushed file (its Target is the name, its Path the file that takes it). Returns 0 to
  // go on, or the failure's code (an errno value or one of the run's own kinds) for the
  // track's name. What it keeps from one track to the next is used on that thread only.
  using NameCheck = std::function<int(const platform::AtomicFile& track)>;

  static constexpr std::size_t kMaxWaiting = 2;

  explicit TrackCommitter(NameCheck check = {});
  // Finishes as Finish does.
  ~TrackCommitter();
  TrackCommitter(const TrackCommitter&) = delete;
  TrackCommitter& operator=(const TrackCommitter&) = delete;

  // Takes over a finished track's file (created and written, neither committed nor
  // discarded), and the worker step that keeps it. Waits while kMaxWaiting tracks wait
  // already. After a failure the file is removed at once.
  void Hand(platform::AtomicFile file, int step);

  // The first failure so far, without waiting; cheap enough to ask at every buffer.
  std::optional<CommitFailure> Failure() const;

  // Waits until every track handed over has its name or was removed after a failure, and
  // returns the first failure, if any.
  std::optional<CommitFailure> Finish();

 private:
  struct Waiting {
    platform::AtomicFile File;
    int Step;
  };

  void CommitLoop();
  void Commit(Waiting& track);
  void NoteRenamed(const std::string& target);
  void SyncRenamedFolders();

  NameCheck check_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Waiting>> waiting_;
  bool finishing_ = false;  // no more tracks come; the thread ends once waiting_ is empty
  std::optional<CommitFailure> failure_;
  std::atomic<bool> failed_{false};
  std::vector<std::string> renamed_;  // one track per folder whose rename is not flushed
  std::thread thread_;                // started with the first track
};

}  // namespace varnolt::wavesplit
