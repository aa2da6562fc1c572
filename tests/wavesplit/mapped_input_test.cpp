// An input read through a mapping: cut short while a run reads it, the run fails with
// "Input past end" at the block that met the cut, on whatever thread it runs, and no other
// run or thread is touched; an input that cannot be mapped is read as before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <list>
#include <set>
#include <thread>

#include "platform/file.h"
#include "platform/mapped_view.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wav_builder.h"
#include "wavesplit/split_job.h"

namespace varnolt::wavesplit {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testing::TemporaryFolder;
using testing::WavBuilder;
using testing::WavFormat;

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kAudioStart = 44;
const WavFormat kMono16k{8000, 1, 16};

// Track 1: blocks 0 to 99. Track 2: blocks 102 to 3101, with the second progress text at
// block 2001. A silence of blocks 3102 to 3701, then track 3.
void WriteRecording(const std::string& path) {
  WavBuilder(kMono16k)
      .Tone(100 * kBlock)
      .Silence(2 * kBlock)
      .Tone(3000 * kBlock)
      .Silence(600 * kBlock)
      .Tone(100 * kBlock)
      .WriteTo(path);
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

struct CutCase {
  const char* name;
  std::size_t cutAt;  // the input's new length, set at the second progress text
  const char* status;
  std::set<std::string> files;
};

const CutCase kCuts[] = {
    // The rest of the last page reads as zeros: the block there must not pass for silence.
    {"in a track, in the middle of a page",
     kAudioStart + 2500 * kBlock,
     " Operation failed: Input past end @ 3",
     {"01.wav"}},
    // The next page is gone: reading it raises SIGBUS.
    {"in a track, on a page boundary",
     625 * kPage,
     " Operation failed: Input past end @ 3",
     {"01.wav"}},
    // Met while reading past the silence: the track before it was complete and stays.
    {"in a silence, on a page boundary",
     900 * kPage,
     " Operation failed: Input past end @ 6",
     {"01.wav", "02.wav"}},
    {"in a silence, in the middle of a page",
     900 * kPage + 100,
     " Operation failed: Input past end @ 6",
     {"01.wav", "02.wav"}},
};

bool EndedByTheBusError(int status) {
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class MappedInputTest : public ::testing::Test {
 protected:
  static SplitJob Job(const std::string& input, const std::string& outputFolder) {
    SplitJob job;
    job.InputPath = input;
    job.OutputFolder = outputFolder;
    job.SilenceSeconds = 3;
    job.MinTrackSeconds = 1;
    return job;
  }

  // Runs a split of a fresh recording that is cut short at the second progress text.
  RunOutcome RunCut(const CutCase& c, RecordingReporter& reporter, bool onAnotherThread) {
    const std::string input = folder / "side-a.wav";
    fs::remove_all(output);
    WriteRecording(input);
    reporter.onProgress = [&](std::size_t shown) {
      if (shown == 2) {
        fs::resize_file(input, c.cutAt);
      }
    };
    RunControl control;
    RunOutcome outcome{};
    const auto run = [&] { outcome = RunSplitJob(Job(input, output), reporter, control); };
    if (onAnotherThread) {
      std::thread(run).join();
    } else {
      run();
    }
    return outcome;
  }

  TemporaryFolder folder;
  std::string output = folder / "out";
};

TEST_F(MappedInputTest, InputCutShortIsInputPastEndOnAnyThread) {
  for (const bool onAnotherThread : {false, true}) {
    for (const auto& c : kCuts) {
      SCOPED_TRACE(std::string(c.name) + (onAnotherThread ? ", another thread" : ""));
      RecordingReporter reporter;
      EXPECT_EQ(RunCut(c, reporter, onAnotherThread), RunOutcome::Failed);
      EXPECT_EQ(reporter.LastMessage(), c.status);
      EXPECT_EQ(Names(output), c.files) << "no unfinished track is left";
    }
  }
}

// Holding every view the SIGBUS handler keeps track of leaves none for a run: it then reads
// through its buffer, with the same results.
TEST_F(MappedInputTest, InputThatCannotBeMappedIsReadAsBefore) {
  const std::string holder = folder / "held.bin";
  testing::WriteFileText(holder, "x");
  platform::File heldFile;
  ASSERT_EQ(heldFile.OpenForReading(holder), platform::FileStep::None);
  std::list<platform::MappedView> held;
  for (;;) {
    if (held.emplace_back().Map(heldFile, 0, 1).Failed()) {
      break;
    }
    ASSERT_LT(held.size(), 10000u);
  }
  for (const auto& c : kCuts) {
    SCOPED_TRACE(c.name);
    RecordingReporter reporter;
    EXPECT_EQ(RunCut(c, reporter, false), RunOutcome::Failed);
    EXPECT_EQ(reporter.LastMessage(), c.status);
    EXPECT_EQ(Names(output), c.files);
  }
  RecordingReporter reporter;
  WriteRecording(folder / "whole.wav");
  fs::remove_all(output);
  RunControl control;
  EXPECT_EQ(RunSplitJob(Job(folder / "whole.wav", output), reporter, control),
            RunOutcome::Completed);
  EXPECT_EQ(Names(output), (std::set<std::string>{"01.wav", "02.wav", "03.wav"}));
}

// Two runs at once, each on its own thread: the cut input fails its own run only.
TEST_F(MappedInputTest, ACutInputFailsOnlyTheRunThatReadsIt) {
  const std::string cut = folder / "cut.wav";
  const std::string whole = folder / "whole.wav";
  WriteRecording(cut);
  WriteRecording(whole);
  RecordingReporter cutReporter;
  RecordingReporter wholeReporter;
  cutReporter.onProgress = [&](std::size_t shown) {
    if (shown == 2) {
      fs::resize_file(cut, 625 * kPage);
    }
  };
  RunControl cutControl;
  RunControl wholeControl;
  RunOutcome cutOutcome{};
  RunOutcome wholeOutcome{};
  std::thread cutRun(
      [&] { cutOutcome = RunSplitJob(Job(cut, folder / "out-cut"), cutReporter, cutControl); });
  std::thread wholeRun([&] {
    wholeOutcome = RunSplitJob(Job(whole, folder / "out-whole"), wholeReporter, wholeControl);
  });
  cutRun.join();
  wholeRun.join();

  EXPECT_EQ(cutOutcome, RunOutcome::Failed);
  EXPECT_EQ(cutReporter.LastMessage(), " Operation failed: Input past end @ 3");
  EXPECT_EQ(wholeOutcome, RunOutcome::Completed);
  EXPECT_EQ(wholeReporter.LastMessage(), " Wave split operation complete. 3 file(s) were written.");
  EXPECT_EQ(Names(folder / "out-whole"), (std::set<std::string>{"01.wav", "02.wav", "03.wav"}));
}

// A SIGBUS that no view met is not swallowed: a fault in a mapping of someone else's goes
// to the handler that was there before (the default one ends the process; a sanitizer's
// reports and exits), also after a view has installed its handler.
TEST_F(MappedInputTest, ABusErrorOutsideTheViewsStillEndsTheProcess) {
  const std::string input = folder / "side-a.wav";
  WriteRecording(input);
  platform::File file;
  ASSERT_EQ(file.OpenForReading(input), platform::FileStep::None);
  platform::MappedView view;
  ASSERT_EQ(view.Map(file, 0, kPage), platform::FileStep::None);
  EXPECT_EXIT(
      {
        const int descriptor = ::open(input.c_str(), O_RDONLY);
        auto* bytes = static_cast<volatile std::uint8_t*>(
            ::mmap(nullptr, 4 * kPage, PROT_READ, MAP_SHARED, descriptor, 0));
        fs::resize_file(input, kPage);
        (void)bytes[2 * kPage];
        std::_Exit(0);
      },
      EndedByTheBusError, "");
  EXPECT_EXIT(
      {
        ::raise(SIGBUS);
        std::_Exit(0);
      },
      EndedByTheBusError, "");
}

}  // namespace
}  // namespace varnolt::wavesplit
