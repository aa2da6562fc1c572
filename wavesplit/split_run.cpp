#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "platform/file.h"
#include "wavesplit/error_text.h"
#include "wavesplit/info_chunk.h"
#include "wavesplit/input_reading.h"
#include "wavesplit/level_meter.h"
#include "wavesplit/run_io.h"
#include "wavesplit/sample_format.h"
#include "wavesplit/silence.h"
#include "wavesplit/silence_survey.h"
#include "wavesplit/split_job.h"
#include "wavesplit/track_names.h"
#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {

namespace {

// The zero bytes a track after a silence may start with: never more than one frame.
constexpr std::array<std::uint8_t, kMaxAlignedFrame> kZeroBytes{};

// What the scan knows of a track when it closes it. The track's bytes went to the writer
// as they were read; where it started is kept only to report its span.
enum class TrackEnd { Silence, EndOfData };  // EndOfData also stands for a stop
struct TrackSpan {
  std::int64_t Number;
  std::int64_t ByteCount;
  TrackEnd ClosedBy;
};

// The worker's steps; a failure reports the one it happened in.
enum Step : int {
  kPrepare = 1,
  kOpenInput = 2,
  kReadBlock = 3,
  kTakeBlock = 4,
  kDiscardShortTrack = 5,
  kSkipSilence = 6,
  kOpenNextTrack = 7,
  kStartNextTrack = 8,
  kNextBlock = 9,
  kEndOfData = 10,
  kFinish = 11,
};

// One analyse or split run, from its first step to its ending. The steps that read or
// write files throw RunError (through Fail) when an operation fails; Run catches it and
// ends the run as failed, so no RunError ever leaves this class.
class SplitRun {
 public:
  SplitRun(const SplitJob& job, Reporter& reporter, RunControl& control)
      : job_(job), reporter_(reporter), control_(control) {}

  RunOutcome Run() {
    try {
      Prepare();
      switch (OpenInput()) {
        case InputCheck::Usable:
          break;
        case InputCheck::NotSoundFile:
          return EndAfterInvalidInput(" The specified file is not a valid sound file");
        case InputCheck::NotMeasurable:
          return EndAfterInvalidInput(" " + levelRefusal_);
      }
      Scan();
      EndOfData();
      if (writer_) {
        writer_->FinishKeptTracks();  // the run ends once every kept track has its name
      }
      return EndNormally();
    } catch (const RunError& error) {
      return EndAfterFailure(error);
    }
  }

 private:
  bool IsSplit() const { return job_.Kind == RunKind::Split; }
  void EnterStep(Step step) { workerStep_ = step; }

  // Throws RunError.
  void Prepare() {
    EnterStep(kPrepare);
    if (IsSplit()) {
      std::string names = job_.TrackNames;
      if (!platform::VisibleEntryExists(job_.OutputFolder)) {
        if (const platform::FileFailure failure =
                platform::MakeFolderWithParents(job_.OutputFolder);
            failure.Failed()) {
          Fail(failure.SystemError, job_.OutputFolder);
        }
      }
      writer_.emplace(header_, std::move(names), job_.OutputFolder, job_.InputPath);
      writer_->OpenTrackFile(trackNumber_);
    } else {
      baseTitle_ = BaseTitle(job_.InputPath);
    }
  }

  enum class InputCheck { Usable, NotSoundFile, NotMeasurable };

  // Opens the input and reads its header: is it a RIFF/WAVE file, and with a threshold,
  // one whose levels can be measured? Throws RunError.
  InputCheck OpenInput() {
    EnterStep(kOpenInput);
    if (const platform::FileFailure failure = input_.OpenForReading(job_.InputPath);
        failure.Failed()) {
      Fail(failure.SystemError, job_.InputPath);
    }
    if (const platform::FileFailure failure = input_.Length(inputLength_); failure.Failed()) {
      Fail(failure.SystemError, job_.InputPath);
    }
    if (inputLength_ == 0) {
      Fail(kEmptyInputFile, job_.InputPath);
    }
    FileByteSource source(input_, inputLength_);
    header_ = ReadWaveHeader(source, job_.RiffSizeLimit);
    if (source.ReadError() != 0) {
      Fail(source.ReadError(), job_.InputPath);
    }
    // Without a byte rate no time or length could be worked out: not a usable sound file.
    if (!header_.IsRiffWave || header_.ByteRate == 0) {
      return InputCheck::NotSoundFile;
    }
    const InputReading reading =
        PrepareInputReading(header_, inputLength_, job_.SilenceSeconds, job_.ThresholdDb);
    const SampleFormat& format = reading.Format;
    // A threshold run measures levels, so the format must say how samples are laid out.
    if (job_.ThresholdDb && !reading.Meter) {
      levelRefusal_ = reading.Refusal;
      return InputCheck::NotMeasurable;
    }
    meter_ = reading.Meter;
    // Never 0: a stretch of no bytes between two sounds is no silence.
    quietBytesNeeded_ = std::max<std::uint64_t>(1, reading.SilenceBytes);
    if (writer_) {
      writer_->FitPlaceholderToHeader();
    }
    input_.AdviseSequentialReading();
    pattern_ = SilencePattern(header_.ByteRate, job_.SilenceSeconds);
    minTrackBytes_ =
        static_cast<double>(header_.ByteRate) * static_cast<double>(job_.MinTrackSeconds);
    blockStep_ = meter_ ? ThresholdBlockSize(meter_->FrameSize()) : kBlockSize;
    blockLength_ = std::min<std::uint64_t>(blockStep_, header_.DataSize);
    dataEnd_ = reading.DataEnd;
    reader_ = std::make_unique<BlockReader>(input_, job_.InputPath, dataEnd_);
    if (writer_) {
      reader_->OnBeforeRefill([this] { writer_->Flush(); });
      writer_->OnBeforeKeep([this] { reader_->ConfirmRead(); });
    }
    if (job_.Spans != nullptr) {
      job_.Spans->InputRead({job_.InputPath, format.SampleRate, format.Channels,
                             format.BitsPerSample, header_.BlockAlign, header_.ByteRate,
                             dataEnd_ - std::min(dataEnd_, header_.AudioStart), header_.DataSize});
    }
    return InputCheck::Usable;
  }

  // Throws RunError.
  std::span<const std::uint8_t> ReadBlock() {
    return reader_->Block(offset_, static_cast<std::size_t>(blockLength_));
  }

  // Throws RunError.
  void Scan() {
    offset_ = header_.AudioStart;
    trackStart_ = audibleEnd_ = offset_;
    while (offset_ < dataEnd_) {
      EnterStep(kReadBlock);
      ShowProgress();
      if (control_.IsStopRequested()) {
        return;
      }
      const auto block = ReadBlock();
      EnterStep(kTakeBlock);
      if (meter_) {
        TakeMeasuredBlock(block);
      } else if (!pattern_.FoundIn(block)) {
        TakeIntoTrack(block, kTakeBlock);
        TakeSoundBlocksAfter();
      } else {
        CloseTrackAtSilence();
        StartTrackAfterSilence();
      }
      EnterStep(kNextBlock);
      offset_ += blockStep_;
    }
  }

  // The blocks of sound right after the current one, taken in one go, as the scan would
  // take them one by one: only whole blocks that cannot be silence, never past a block
  // whose top would show a progress text, and never past a stop asked for.
  // Throws RunError.
  void TakeSoundBlocksAfter() {
    const std::int64_t quietTops = kProgressInterval + 1 - progressCounter_;
    if (blockLength_ != kBlockSize || pattern_.Length() != kBlockSize || quietTops <= 0) {
      return;
    }
    const auto sound =
        reader_->SoundBlocksAt(offset_ + blockStep_, static_cast<std::size_t>(quietTops), control_);
    if (sound.empty()) {
      return;
    }
    TakeIntoTrack(sound, kTakeBlock);
    const auto blocks = static_cast<std::int64_t>(sound.size() / kBlockSize);
    offset_ += static_cast<std::uint64_t>(blocks) * blockStep_;
    progressCounter_ += blocks;
  }

  // With a threshold, quiet blocks end the track only when the quiet stretch, from the
  // end of the track's last sound to the next sound, lasts the silence length. Until that
  // is known they go into the track like any other block; once it is, the track is cut
  // back to its last sound, the stretch goes to no track, and the next track starts at
  // its first frame above the threshold.
  // Throws RunError.
  void TakeMeasuredBlock(std::span<const std::uint8_t> block) {
    const std::size_t loudEnd = meter_->LoudEnd(block);
    const bool longEnoughIfQuiet = offset_ + block.size() - audibleEnd_ >= quietBytesNeeded_;
    if (loudEnd == 0) {
      TakeIntoTrack(block, kTakeBlock);
      if (longEnoughIfQuiet) {
        EndTrackAtLastSound();
        StartTrackAfterQuiet();
      }
      return;
    }
    // A sound in this block may end a quiet stretch that has just become long enough.
    if (longEnoughIfQuiet) {
      const std::size_t firstLoud = meter_->FirstLoudFrame(block);
      if (offset_ + firstLoud - audibleEnd_ >= quietBytesNeeded_) {
        EndTrackAtLastSound();
        StartTrackAt(block, firstLoud);
        return;
      }
    }
    TakeIntoTrack(block, kTakeBlock);
    audibleEnd_ = offset_ + loudEnd;
  }

  void EndTrackAtLastSound() {
    trackBytes_ = static_cast<std::int64_t>(audibleEnd_ - trackStart_);
    if (writer_) {
      writer_->CutTrackTo(static_cast<std::uint64_t>(trackBytes_));
    }
    CloseTrackAtSilence();
  }

  // Skips the quiet blocks up to the first one with a sound, or to the end of the data.
  void StartTrackAfterQuiet() {
    EnterStep(kSkipSilence);
    auto block = ReadBlock();
    std::size_t firstLoud = meter_->FirstLoudFrame(block);
    while (firstLoud == block.size() && !block.empty()) {
      offset_ += blockStep_;
      block = ReadBlock();
      firstLoud = meter_->FirstLoudFrame(block);
    }
    StartTrackAt(block, firstLoud);
  }

  // The next track starts at the frame firstLoud of the block at the current offset.
  void StartTrackAt(std::span<const std::uint8_t> block, std::size_t firstLoud) {
    const std::uint64_t blockStart = std::min(offset_, dataEnd_);
    trackStart_ = blockStart + firstLoud;
    audibleEnd_ = blockStart + meter_->LoudEnd(block);
    EnterStep(kOpenNextTrack);
    if (writer_) {
      writer_->OpenTrackFile(trackNumber_);
    }
    EnterStep(kStartNextTrack);
    TakeIntoTrack(block.subspan(firstLoud), kStartNextTrack);
  }

  // Throws RunError.
  void TakeIntoTrack(std::span<const std::uint8_t> bytes, Step step) {
    if (writer_) {
      writer_->AppendToTrack(bytes, step);
    }
    trackBytes_ += static_cast<std::int64_t>(bytes.size());
  }

  // A silent block ends the current track: the split finishes its file, the analysis
  // lists it when it is long enough; a track too short to keep gives its number (and so
  // its name) to the next one. Throws RunError.
  void CloseTrackAtSilence() {
    const TrackSpan track{trackNumber_, trackBytes_, TrackEnd::Silence};
    ReportSpan(track, IsKept(track));
    if (writer_) {
      writer_->FinishTrackFile(Tags(track.Number));
      if (IsKept(track)) {
        writer_->KeepTrackFile(workerStep_);
      }
    } else if (IsKept(track)) {
      ListTrack(track);
    }
    EnterStep(kDiscardShortTrack);
    trackBytes_ = 0;
    if (!IsKept(track)) {
      if (writer_) {
        writer_->DiscardTrackFile();
      }
    } else {
      ++trackNumber_;
    }
  }

  // A track closed by a silence is kept when its audio is long enough; the last one when
  // its whole file is, header and padding included.
  bool IsKept(const TrackSpan& track) const {
    const auto bytes = track.ClosedBy == TrackEnd::Silence
                           ? static_cast<std::uint64_t>(track.ByteCount)
                           : FinishedLength(track.ByteCount);
    return static_cast<double>(bytes) >= minTrackBytes_;
  }

  // Throws RunError.
  void StartTrackAfterSilence() {
    EnterStep(kSkipSilence);
    auto block = ReadBlock();
    while (pattern_.FoundIn(block)) {
      offset_ += kBlockSize;
      block = ReadBlock();
    }
    const TrackStart start = StartAfterLeadingZeros(block);
    block = block.subspan(start.FirstByte);
    trackStart_ = std::min(offset_, dataEnd_) + start.FirstByte - start.ZerosBefore;
    EnterStep(kOpenNextTrack);
    if (writer_) {
      writer_->OpenTrackFile(trackNumber_);
    }
    EnterStep(kStartNextTrack);
    TakeIntoTrack(std::span(kZeroBytes).first(start.ZerosBefore), kStartNextTrack);
    TakeIntoTrack(block, kStartNextTrack);
  }

  // Where the track in a block after a silence begins: at the whole sample frame that
  // holds the block's first non-zero byte, frames counted from the start of the audio
  // data, so that channels and samples keep their places. When that frame began in the
  // silent block before, its bytes there are zeros. Without a usable frame size the
  // track begins at the first non-zero byte; a block without one leaves nothing.
  struct TrackStart {
    std::size_t FirstByte = 0;    // in the block
    std::size_t ZerosBefore = 0;  // zero bytes that come first
  };
  TrackStart StartAfterLeadingZeros(std::span<const std::uint8_t> block) const {
    const auto firstSound = static_cast<std::size_t>(
        std::find_if(block.begin(), block.end(), [](std::uint8_t byte) { return byte != 0; }) -
        block.begin());
    const std::uint16_t frame = header_.BlockAlign;
    if (firstSound == block.size() || frame == 0 || frame > kMaxAlignedFrame) {
      return {firstSound, 0};
    }
    const auto intoFrame =
        static_cast<std::size_t>((offset_ + firstSound - header_.AudioStart) % frame);
    if (intoFrame <= firstSound) {
      return {firstSound - intoFrame, 0};
    }
    return {0, intoFrame - firstSound};
  }

  std::string ListLine(const TrackSpan& track) const {
    const double milliseconds = 1000.0 * static_cast<double>(track.ByteCount) / header_.ByteRate;
    return TrackListLine(track.Number, baseTitle_,
                         static_cast<std::int64_t>(std::nearbyint(milliseconds)));
  }

  void ListTrack(const TrackSpan& track) {
    trackList_ += ListLine(track);
    ++listedTracks_;
  }

  // Tells the span sink, if any, about a track being closed: where it lies in the audio
  // data, whether it is kept, and its list line or file name.
  void ReportSpan(const TrackSpan& track, bool kept) const {
    if (job_.Spans == nullptr) {
      return;
    }
    const std::uint64_t start = trackStart_ - std::min(trackStart_, header_.AudioStart);
    TrackSpanRecord span =
        MakeSpanRecord(track.Number, start, start + static_cast<std::uint64_t>(track.ByteCount),
                       header_.BlockAlign, header_.ByteRate);
    span.Kept = kept;
    span.ClosedBySilence = track.ClosedBy == TrackEnd::Silence;
    if (writer_) {
      span.Name = writer_->TrackPath();
    } else {
      span.Name = ListLine(track);
      span.Name.resize(span.Name.size() - 2);  // the CR LF
    }
    job_.Spans->SpanClosed(span);
  }

  // The LIST/INFO chunk of a track file when tags were asked for.
  std::vector<std::uint8_t> Tags(std::int64_t number) const {
    if (!job_.Tags) {
      return {};
    }
    return InfoListChunk(writer_->Title(number), number, BaseTitle(job_.InputPath));
  }

  // Throws RunError (a pending write that fails).
  void ShowProgress() {
    if (progressCounter_ == 0 || progressCounter_ > kProgressInterval) {
      if (writer_) {
        writer_->Flush();  // a write failure must show before any later text
      }
      reporter_.ShowStatus(" Processing file: " + TwoDigitNumber(trackNumber_) + ", " +
                               std::to_string(trackBytes_ / 1024) + "k parsed from " +
                               std::to_string((inputLength_ - offset_) / 1024) + "k of data.",
                           StatusKind::Progress);
      progressCounter_ = 0;
    }
    ++progressCounter_;
  }

  // The stretch after the last silence (or up to a stop): a split keeps it when its whole
  // file is long enough and an earlier track was kept; a completed analysis lists it under
  // the same rule, so that the list always shows what the split writes. Throws RunError.
  void EndOfData() {
    EnterStep(kEndOfData);
    reader_->ConfirmRead();
    const TrackSpan track{trackNumber_, trackBytes_, TrackEnd::EndOfData};
    const bool stopped = control_.IsStopRequested();
    ReportSpan(track, track.Number >= 2 && IsKept(track) && (writer_ || !stopped));
    if (writer_) {
      if (track.Number == 1) {
        writer_->DeleteOpenTrackFile();
        trackNumber_ = 0;
      } else {
        writer_->FinishTrackFile(Tags(track.Number));
        if (IsKept(track)) {
          writer_->KeepTrackFile(workerStep_);
        } else {
          writer_->DiscardTrackFile();
          --trackNumber_;
        }
      }
    } else if (track.Number >= 2 && !stopped && IsKept(track)) {
      ListTrack(track);
      ++trackNumber_;
    }
  }

  // The length a track file of that many audio bytes has: header and padding included.
  std::uint64_t FinishedLength(std::int64_t audioBytes) const {
    auto length = static_cast<std::uint64_t>(audioBytes);
    if (header_.BlockAlign != 0 && length % header_.BlockAlign != 0) {
      length += header_.BlockAlign - length % header_.BlockAlign;
    }
    return header_.TrackHeader.size() + length;
  }

  void CloseFiles() {
    if (writer_) {
      writer_->AbandonOpenTrackFile();
    }
    (void)input_.Close();
  }

  // Ends the run for its front end: the running flag first, then any stop asked for while
  // the run went on is taken, so that a late Stop press cannot carry over into the next
  // run. Returns whether a stop was asked for.
  bool MarkEnded() { return control_.MarkEnded(); }

  void Show(const std::string& text) { reporter_.ShowStatus(text, StatusKind::Message); }

  RunOutcome EndNormally() {
    EnterStep(kFinish);
    CloseFiles();
    const bool stopped = MarkEnded();
    Show(" " + std::to_string(trackNumber_) + " files processed.");
    if (stopped) {
      Show(" Wave split operation cancelled. " +
           (IsSplit() ? "File(s) written: " + std::to_string(trackNumber_)
                      : std::to_string(trackNumber_) + " track(s) read."));
      return RunOutcome::Stopped;
    }
    if (IsSplit()) {
      Show(" Wave split operation complete. " +
           (trackNumber_ != 0 ? std::to_string(trackNumber_) + " file(s) were written."
                              : std::string("No files were written.")));
    } else {
      ShowAnalysis();
    }
    return RunOutcome::Completed;
  }

  void ShowAnalysis() {
    const std::string summary =
        "Input file analyzed, " +
        (listedTracks_ != 0 ? std::to_string(listedTracks_) + " separate track(s) were found."
                            : std::string("No tracks were found."));
    while (trackList_.ends_with("\r\n")) {
      trackList_.resize(trackList_.size() - 2);
    }
    reporter_.ReplaceTrackNames(trackList_);
    Show(" " + summary);
  }

  RunOutcome EndAfterInvalidInput(const std::string& text) {
    Show(text);
    CloseFiles();
    MarkEnded();
    return RunOutcome::InvalidInput;
  }

  RunOutcome EndAfterFailure(RunError error) {
    // A kept track that failed to take its name failed before whatever failed since.
    if (writer_) {
      if (auto earlier = writer_->FinishKeptTracksAfterFailure()) {
        error = std::move(*earlier);
      }
    }
    const int step = error.Step != 0 ? error.Step : workerStep_;
    Show(" Operation failed: " + ErrorText(error.Failure) + " @ " + std::to_string(step));
    reporter_.FailureDetail(error.Failure);
    CloseFiles();
    MarkEnded();
    return RunOutcome::Failed;
  }

  const SplitJob& job_;
  Reporter& reporter_;
  RunControl& control_;
  int workerStep_ = 0;
  std::int64_t trackNumber_ = 1;
  std::int64_t trackBytes_ = 0;
  std::int64_t progressCounter_ = 0;
  platform::File input_;
  std::uint64_t inputLength_ = 0;
  WaveHeader header_;
  SilencePattern pattern_;
  double minTrackBytes_ = 0;
  std::uint64_t blockStep_ = kBlockSize;  // whole frames with a threshold
  std::uint64_t blockLength_ = 0;
  std::uint64_t dataEnd_ = 0;
  std::uint64_t offset_ = 0;
  std::unique_ptr<BlockReader> reader_;
  std::optional<TrackWriter> writer_;
  std::string baseTitle_;
  std::string trackList_;
  std::int64_t listedTracks_ = 0;
  // Where the current track starts in the input, and with a threshold where its last
  // sound ends; the meter and the quiet bytes that end a track.
  std::uint64_t trackStart_ = 0;
  std::uint64_t audibleEnd_ = 0;
  std::optional<LevelMeter> meter_;
  std::uint64_t quietBytesNeeded_ = 0;
  std::string levelRefusal_;
};

}  // namespace

RunOutcome RunSplitJob(const SplitJob& job, Reporter& reporter, RunControl& control) {
  control.MarkRunning();
  return SplitRun(job, reporter, control).Run();
}

}  // namespace varnolt::wavesplit
