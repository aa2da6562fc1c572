#pragma once

// The input and output of one run: the buffered block reader and the track writer.
//
// The scan thinks in 1024-byte blocks, but reading and writing a block at a time would
// cost two system calls per kilobyte. The reader fills a large buffer and hands out blocks
// from it; the writer keeps the blocks it is given as pointers into that buffer and writes
// them in one go before the buffer is refilled. Failures still surface as they would
// block by block: each pending write remembers the step that appended it, the reader
// falls back to single blocks after a failing large read, and pending writes go out
// before anything else the user can see happens.
//
// An input that can be mapped (an ordinary file) is read through a window mapped from the
// page cache instead of the buffer: the scan looks at the bytes where the kernel keeps
// them and the writer writes them from there, so nothing is copied on the way in. A window
// of the file that was cut short meanwhile reads as zeros (platform/mapped_view.h); the
// reader checks for that at every block, so the run fails with "Input past end" at the
// block that met it, as a short read fails it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/mapped_view.h"
#include "wavesplit/error_text.h"
#include "wavesplit/split_job.h"
#include "wavesplit/track_committer.h"
#include "wavesplit/wave_header.h"

namespace varnolt::wavesplit {

// Leaves the run for its failure handler (SplitRun::Run in split_run.cpp), which turns it
// into the " Operation failed: " text. It never travels past the worker. Fail throws it,
// and so does every function below that takes a file operation or a path: the reader's
// Block, and each TrackWriter operation except AbandonOpenTrackFile.
struct RunError {
  RunFailure Failure;
  int Step = 0;  // the worker step the failing operation belongs to; 0 means the current one
};

[[noreturn]] void Fail(int code, const std::string& path, int step = 0);

class BlockReader {
 public:
  // Reads from file, never at or past `end`.
  BlockReader(const platform::File& file, std::string path, std::uint64_t end);

  // Called before the buffer is overwritten, so that pointers into it can be used up.
  void OnBeforeRefill(std::function<void()> callback) { beforeRefill_ = std::move(callback); }

  // The bytes of [offset, offset + length) cut at the end; valid until the next call.
  std::span<const std::uint8_t> Block(std::uint64_t offset, std::size_t length);

  // For a scan that only looks for blocks of zeros: the whole blocks of kBlockSize from
  // offset on, at most maxBlocks, that certainly hold sound (their first word is not zero),
  // as one span, as far as the buffer or window already holds them. It ends before the
  // first block at whose top control asks for a stop, as a scan block by block would.
  // Empty when there is none, or when a mapped input was found cut short (Block then
  // fails at that block).
  std::span<const std::uint8_t> SoundBlocksAt(std::uint64_t offset, std::size_t maxBlocks,
                                              const RunControl& control);

  // Fails with "Input past end" when a block already handed out may have been read past a
  // new end of the input (a mapped input cut short after its block was checked). Called
  // before a result is taken as final: a track kept, the end of the data.
  void ConfirmRead() const;

 private:
  void Refill(std::uint64_t offset, std::size_t length);
  void CheckMappedBlock(std::span<const std::uint8_t> block, std::uint64_t offset) const;

  const platform::File& file_;
  std::string path_;
  std::uint64_t end_;
  platform::MappedView view_;  // the window of a mapped input
  bool mapped_ = false;        // reading through view_, else into buffer_
  std::vector<std::uint8_t> buffer_;
  std::uint64_t bufferStart_ = 0;  // what the window or the buffer holds
  std::size_t bufferLength_ = 0;
  std::uint64_t readEnd_ = 0;  // the end of the furthest block handed out
  bool singleBlocks_ = false;  // after a failing large read, read exactly what is asked
  std::function<void()> beforeRefill_;
};

// Each track is written under a hidden name of its own beside the track's name and takes
// that name only once it is finished and kept, so a file already there stays untouched
// until a complete track replaces it, and a failed or stopped run leaves nothing
// unfinished under a track's name. A name that is the input's own file is refused, when
// the track is opened and again right before it takes the name. A kept track is flushed
// and named by a TrackCommitter while the run goes on; a failure there fails the run at
// its next buffer, or at its end at the latest.
//
// A name that does not begin with "/" lies below the output folder, whatever folders it
// holds ("Live/Encore"): they are created there as needed, and a name that would lead out
// of it (a ".." step, or a folder that is a link to somewhere else) is refused. A name
// that is the file of a track this run has already kept is refused too, so that no track
// replaces another (two equal lines, or names that differ only in case on a file system
// that ignores case): checked when the track is opened, and again right before it takes
// its name.
class TrackWriter {
 public:
  TrackWriter(const WaveHeader& header, std::string namesText, std::string outputFolder,
              std::string inputPath);
  ~TrackWriter();
  TrackWriter(const TrackWriter&) = delete;
  TrackWriter& operator=(const TrackWriter&) = delete;

  // Checks the track's name, creates its unfinished file and writes the zero placeholder
  // header.
  void OpenTrackFile(std::int64_t number);
  // The first track file is opened before the input's header is read; once it is known,
  // this gives that file's placeholder the header's size.
  void FitPlaceholderToHeader();
  // Queues bytes for the open file. They must stay valid until the next Flush.
  void AppendToTrack(std::span<const std::uint8_t> bytes, int step);
  // Writes the queued bytes; a failure names the step that queued the failing bytes.
  void Flush();
  // Drops everything after the first audioBytes of the open track (a quiet stretch that
  // turned out to end the track).
  void CutTrackTo(std::uint64_t audioBytes);
  // Pads to whole sample frames, appends trailingChunk (a LIST/INFO chunk, or nothing)
  // after the data chunk, writes the real header.
  void FinishTrackFile(std::span<const std::uint8_t> trailingChunk = {});
  // Hands the finished file over to be flushed to disk and given the track's name,
  // replacing whatever stood there; `step` is the worker step a failure of that reports.
  void KeepTrackFile(int step);
  // Called before a track is kept, to fail the run first when its bytes may be unsound.
  void OnBeforeKeep(std::function<void()> callback) { beforeKeep_ = std::move(callback); }
  // Waits until every kept track has its name; a failure of one fails the run with the
  // step that kept it.
  void FinishKeptTracks();
  // The same at a run's failure: the earlier failure of a kept track, if any, which the
  // run reports in place of its own.
  std::optional<RunError> FinishKeptTracksAfterFailure() noexcept;
  // Deletes the finished file of a track too short to keep; the track's name is untouched.
  void DiscardTrackFile();
  // Drops the open file without finishing it.
  void DeleteOpenTrackFile();
  // After a failure or an invalid input: closes and deletes the unfinished file, if any,
  // so that nothing the run did not finish is left behind.
  void AbandonOpenTrackFile() noexcept;

  // The track's name: the path the file takes when it is kept.
  const std::string& TrackPath() const { return currentPath_; }
  // A track's title for its tags: its line of the names text, or its number.
  std::string Title(std::int64_t number) const;

 private:
  struct Pending {
    const std::uint8_t* Data;
    std::size_t Size;
    int Step;
  };

  const WaveHeader& header_;
  std::string namesText_;
  std::string outputFolder_;
  std::string inputPath_;
  std::string currentPath_;          // the track's name
  platform::AtomicFile unfinished_;  // its file until it takes that name
  std::uint64_t written_ = 0;        // bytes in the open file, header placeholder included
  std::vector<Pending> pending_;
  std::function<void()> beforeKeep_;
  TrackCommitter committer_;

  std::vector<platform::FileIdentity> kept_;  // the files of the tracks kept so far
  // Where those tracks take their names: a kept track may still wait for its rename on the
  // committer's thread, when its file is not yet at its name for kept_ to find.
  std::vector<std::string> keptTargets_;
  std::string resolvedOutputFolder_;  // worked out for the first name below it

  std::size_t PlaceholderSize() const;
  void ThrowIfCommitFailed() const;
  void Write(std::span<const std::uint8_t> bytes);
  void MakeFoldersBelowOutput(const std::string& name);
  void FailIfOutside(const std::string& folder);
  void FailIfKept(const std::string& path) const;
};

}  // namespace varnolt::wavesplit
