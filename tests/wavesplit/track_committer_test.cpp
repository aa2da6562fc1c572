// The committer that names kept tracks on its own thread: order, the name check right
// before each rename, failures, and the bound on tracks waiting.

#include "wavesplit/track_committer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/recording_reporter.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wav_builder.h"
#include "wavesplit/split_job.h"

namespace varnolt::wavesplit {
namespace {

using testing::ReadFileText;
using testing::TemporaryFolder;
using testing::WriteFileText;

// A check that holds the committer at one target until the test lets it go.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void WaitUntilReached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
  }
  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// A name check that holds track 01 in its commit until the gate opens.
TrackCommitter::NameCheck HoldingTrackOne(Gate& gate) {
  return [&gate](const platform::AtomicFile& track) {
    if (track.Target().ends_with("01.wav")) {
      gate.Wait();
    }
    return 0;
  };
}

class TrackCommitterTest : public ::testing::Test {
 protected:
  platform::AtomicFile Finished(const std::string& name, const std::string& contents) {
    platform::AtomicFile file;
    EXPECT_EQ(file.Create(folder / name), platform::FileStep::None);
    EXPECT_EQ(file.Append(contents), platform::FileStep::None);
    return file;
  }

  TemporaryFolder folder;
};

TEST_F(TrackCommitterTest, NamesTracksInOrderAndChecksEachNameRightBeforeItsRename) {
  std::vector<std::string> checked;
  std::vector<std::string> contentsAtCheck;  // of the file about to take the name
  std::vector<std::vector<std::string>> namedAtCheck;
  TrackCommitter committer([&](const platform::AtomicFile& track) {
    checked.push_back(track.Target());
    contentsAtCheck.push_back(ReadFileText(track.Path()));
    namedAtCheck.push_back(folder.EntryNames());
    return 0;
  });
  WriteFileText(folder / "02.wav", "an older file");
  for (const char* name : {"01.wav", "02.wav", "03.wav", "04.wav"}) {
    committer.Hand(Finished(name, std::string("track ") + name), 4);
  }

  EXPECT_FALSE(committer.Finish());

  EXPECT_EQ(checked, (std::vector<std::string>{folder / "01.wav", folder / "02.wav",
                                               folder / "03.wav", folder / "04.wav"}));
  EXPECT_EQ(contentsAtCheck, (std::vector<std::string>{"track 01.wav", "track 02.wav",
                                                       "track 03.wav", "track 04.wav"}));
  // When a track's name is checked, the tracks before it have theirs and it has not; the
  // older file at 02.wav is still there until the complete track replaces it.
  ASSERT_EQ(namedAtCheck.size(), 4u);
  for (std::size_t track = 0; track < 4; ++track) {
    std::vector<std::string> visible;
    for (const auto& name : namedAtCheck[track]) {
      if (name.front() != '.') {
        visible.push_back(name);
      }
    }
    std::vector<std::string> expected;
    for (std::size_t before = 0; before < track; ++before) {
      expected.push_back("0" + std::to_string(before + 1) + ".wav");
    }
    if (track <= 1) {  // the older file, until track 2 replaces it
      expected.push_back("02.wav");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(visible, expected) << "at the check of track " << track + 1;
  }
  EXPECT_EQ(folder.EntryNames(),
            (std::vector<std::string>{"01.wav", "02.wav", "03.wav", "04.wav"}));
  EXPECT_EQ(ReadFileText(folder / "02.wav"), "track 02.wav");
}

// A failure names the track and the step that kept it; that track and every one handed
// over after it are removed unnamed, while the ones before keep their names.
TEST_F(TrackCommitterTest, FailureStopsAtItsTrackAndRemovesEveryLaterOne) {
  const struct {
    const char* name;
    bool byCheck;  // else the rename fails: a folder with a file in it stands at the name
  } cases[] = {{"the name check refuses", true}, {"the rename fails", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder out;
    Gate gate;
    if (!c.byCheck) {
      std::filesystem::create_directory(out / "02.wav");
      WriteFileText(out / "02.wav/inside", "x");
    }
    TrackCommitter committer([&](const platform::AtomicFile& track) {
      const std::string& target = track.Target();
      if (target.ends_with("02.wav")) {
        gate.Wait();
        return c.byCheck ? kTrackWouldReplaceInput : 0;
      }
      return 0;
    });
    const auto finished = [&](const std::string& name) {
      platform::AtomicFile file;
      EXPECT_EQ(file.Create(out / name), platform::FileStep::None);
      EXPECT_EQ(file.Append(name), platform::FileStep::None);
      return file;
    };
    committer.Hand(finished("01.wav"), 4);
    committer.Hand(finished("02.wav"), 10);
    gate.WaitUntilReached();
    committer.Hand(finished("03.wav"), 4);  // waiting while 02.wav is being committed
    committer.Hand(finished("04.wav"), 4);
    EXPECT_FALSE(committer.Failure()) << "nothing has failed yet";
    gate.Open();

    const auto failure = committer.Finish();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Failure.Code, c.byCheck ? kTrackWouldReplaceInput : EISDIR);
    EXPECT_EQ(failure->Failure.Path, out / "02.wav");
    EXPECT_EQ(failure->Step, 10);
    EXPECT_TRUE(committer.Failure());
    const std::vector<std::string> expected = c.byCheck
                                                  ? std::vector<std::string>{"01.wav"}
                                                  : std::vector<std::string>{"01.wav", "02.wav"};
    EXPECT_EQ(out.EntryNames(), expected) << "no hidden unfinished file is left";

    committer.Hand(finished("05.wav"), 4);  // after a failure: removed at once
    EXPECT_EQ(out.EntryNames(), expected);
  }
}

// Memory and open files stay bounded: with one track being committed and kMaxWaiting
// waiting, the next hand-over waits for room.
TEST_F(TrackCommitterTest, HandWaitsWhileTheQueueIsFull) {
  Gate gate;
  TrackCommitter committer(HoldingTrackOne(gate));
  committer.Hand(Finished("01.wav", "1"), 4);
  gate.WaitUntilReached();
  for (std::size_t waiting = 0; waiting < TrackCommitter::kMaxWaiting; ++waiting) {
    committer.Hand(Finished("w" + std::to_string(waiting) + ".wav", "w"), 4);
  }
  std::atomic<bool> handed{false};
  std::thread next([&] {
    committer.Hand(Finished("next.wav", "n"), 4);
    handed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(handed) << "no room until the committer moves on";
  gate.Open();
  next.join();
  EXPECT_TRUE(handed);
  EXPECT_FALSE(committer.Finish());
  EXPECT_EQ(folder.EntryNames().size(), 2 + TrackCommitter::kMaxWaiting);
}

// The run's end waits for every flush: Finish returns only once the track held in its
// commit and the one waiting behind it have their names.
TEST_F(TrackCommitterTest, FinishWaitsForEveryTrackHandedOver) {
  Gate gate;
  TrackCommitter committer(HoldingTrackOne(gate));
  committer.Hand(Finished("01.wav", "1"), 4);
  committer.Hand(Finished("02.wav", "2"), 10);
  gate.WaitUntilReached();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
  });

  EXPECT_FALSE(committer.Finish());

  EXPECT_EQ(folder.EntryNames(), (std::vector<std::string>{"01.wav", "02.wav"}));
  opener.join();
}

}  // namespace
}  // namespace varnolt::wavesplit

namespace varnolt::wavesplit {
namespace {

// In a whole run: a kept track whose rename fails while the next track is already being
// written fails the run with the step that kept it, and leaves no unfinished file.
TEST(BackgroundCommitRun, ARenameThatFailsBehindTheRunFailsItWithItsStep) {
  TemporaryFolder folder;
  const std::string input = folder / "side-a.wav";
  const std::string output = folder / "out";
  testing::WavBuilder(testing::WavFormat{8000, 1, 16})
      .Tone(100 * 1024)
      .Silence(2 * 1024)
      .Tone(3000 * 1024)
      .Silence(2 * 1024)
      .Tone(3000 * 1024)
      .WriteTo(input);
  testing::RecordingReporter reporter;
  // While track 2 is read, a folder with a file in it takes its name.
  reporter.onProgress = [&](std::size_t shown) {
    if (shown == 2) {
      std::filesystem::create_directories(output + "/02.wav");
      WriteFileText(output + "/02.wav/inside", "x");
    }
  };
  SplitJob job;
  job.InputPath = input;
  job.OutputFolder = output;
  job.MinTrackSeconds = 1;
  RunControl control;

  EXPECT_EQ(RunSplitJob(job, reporter, control), RunOutcome::Failed);

  EXPECT_EQ(reporter.LastMessage(), " Operation failed: Permission denied @ 4");
  ASSERT_EQ(reporter.failures.size(), 1u);
  EXPECT_EQ(reporter.failures[0].Code, EISDIR);
  EXPECT_EQ(reporter.failures[0].Path, output + "/02.wav");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(output)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"01.wav", "02.wav"})) << "no unfinished file is left";
  EXPECT_FALSE(control.IsRunning());
}

}  // namespace
}  // namespace varnolt::wavesplit
