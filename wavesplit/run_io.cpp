#include "wavesplit/run_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wavesplit/track_names.h"
#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
namespace {

// The page size the checks of a mapped block assume; on a system with larger pages they
// check a little more often than needed, never less.
constexpr std::uintptr_t kPageSize = 4096;
// How far ahead of the block the scan asks for the bytes of a mapped input.
constexpr std::size_t kPrefetchDistance = 4 * 1024;

}  // namespace

void Fail(int code, const std::string& path, int step) {
  throw RunError{RunFailure{code, path}, step};
}

BlockReader::BlockReader(const platform::File& file, std::string path, std::uint64_t end)
    : file_(file), path_(std::move(path)), end_(end) {
  // An empty view tells whether the input can be mapped at all.
  mapped_ = !view_.Map(file_, 0, 0).Failed();
  if (!mapped_) {
    buffer_.resize(kIoBufferSize);
  }
}

std::span<const std::uint8_t> BlockReader::Block(std::uint64_t offset, std::size_t length) {
  if (offset >= end_) {
    return {};
  }
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, end_ - offset));
  const bool buffered = offset >= bufferStart_ && offset + length <= bufferStart_ + bufferLength_;
  if (!buffered) {
    Refill(offset, length);
  }
  const auto start = static_cast<std::size_t>(offset - bufferStart_);
  // The end was measured when the run started: a shorter read means the input was cut
  // short or replaced since, and what is missing must not pass for the end of the data.
  if (bufferLength_ < start + length) {
    Fail(kInputPastEnd, path_);
  }
  readEnd_ = std::max(readEnd_, offset + length);
  if (mapped_) {
    const auto block = view_.Bytes().subspan(start, length);
    CheckMappedBlock(block, offset);
    return block;
  }
  return std::span(buffer_).subspan(start, length);
}

// Reads the block's first word now, and its last one when that lies on a later page, so
// that a page the input no longer has faults here, in the step that reads the block. The
// first word is the one the silence test starts with, so for audio this costs no extra
// trip to memory. Zeros there may be real or the part of the input's last page past a new
// end. Then the page after the block's last one is read as well: it faults unless the
// input still reaches it, which proves the zeros real. At the end of the window the
// input's length is asked instead.
void BlockReader::CheckMappedBlock(std::span<const std::uint8_t> block,
                                   std::uint64_t offset) const {
  if (block.empty()) {
    return;
  }
  std::uint64_t firstWord = 0;
  std::uint64_t lastWord = 1;
  const std::size_t wordLength = std::min(block.size(), sizeof firstWord);
  std::memcpy(&firstWord, block.data(), wordLength);
  const auto firstAddress = reinterpret_cast<std::uintptr_t>(block.data());
  const std::uintptr_t lastPage = (firstAddress + block.size() - 1) / kPageSize;
  if (firstAddress / kPageSize != lastPage) {
    std::memcpy(&lastWord, block.data() + block.size() - wordLength, wordLength);
  }
  // The processor does not fetch ahead across pages by itself.
  const std::size_t rest = view_.Bytes().size() - static_cast<std::size_t>(offset - bufferStart_);
  if (kPrefetchDistance < rest) {
    __builtin_prefetch(block.data() + kPrefetchDistance);
  }
  if (firstWord == 0 || lastWord == 0) {
    const std::uintptr_t nextPage = (lastPage + 1) * kPageSize;
    const auto viewEnd =
        reinterpret_cast<std::uintptr_t>(view_.Bytes().data() + view_.Bytes().size());
    if (nextPage < viewEnd) {
      const volatile std::uint8_t* probe = reinterpret_cast<const std::uint8_t*>(nextPage);
      (void)*probe;
    } else if (!platform::MappedView::StillCovers(file_, offset + block.size())) {
      Fail(kInputPastEnd, path_);
    }
  }
  if (view_.PastEndSeen()) {
    Fail(kInputPastEnd, path_);
  }
}

std::span<const std::uint8_t> BlockReader::SoundBlocksAt(std::uint64_t offset,
                                                         std::size_t maxBlocks,
                                                         const RunControl& control) {
  if (offset < bufferStart_ || offset >= std::min(bufferStart_ + bufferLength_, end_)) {
    return {};
  }
  const std::uint8_t* held = mapped_ ? view_.Bytes().data() : buffer_.data();
  const auto start = static_cast<std::size_t>(offset - bufferStart_);
  const auto whole = static_cast<std::size_t>(
      std::min<std::uint64_t>(bufferLength_ - start, end_ - offset) / kBlockSize);
  const std::size_t limit = std::min(whole, maxBlocks);
  const std::uint8_t* first = held + start;
  std::size_t blocks = 0;
  // One word per block, in a loop tight enough for the processor to have many of the
  // blocks' first bytes on their way from memory at once.
  for (; blocks < limit && !control.IsStopRequested(); ++blocks) {
    std::uint64_t word = 0;
    std::memcpy(&word, first + blocks * kBlockSize, sizeof word);
    if (word == 0) {
      break;
    }
  }
  if (mapped_ && view_.PastEndSeen()) {
    return {};
  }
  readEnd_ = std::max(readEnd_, offset + blocks * kBlockSize);
  return {first, blocks * kBlockSize};
}

void BlockReader::ConfirmRead() const {
  if (mapped_ && (view_.PastEndSeen() || !platform::MappedView::StillCovers(file_, readEnd_))) {
    Fail(kInputPastEnd, path_);
  }
}

void BlockReader::Refill(std::uint64_t offset, std::size_t length) {
  if (beforeRefill_) {
    beforeRefill_();
  }
  bufferStart_ = offset;
  bufferLength_ = 0;
  if (mapped_) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kMapWindowSize, end_ - offset));
    if (!view_.Map(file_, offset, wanted).Failed()) {
      bufferLength_ = wanted;
      return;
    }
    // Out of address space or mappings: read on as an unmapped input is read.
    view_.Unmap();
    mapped_ = false;
    buffer_.resize(kIoBufferSize);
  }
  if (!singleBlocks_) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - offset));
    if (!file_.ReadAt(offset, std::span(buffer_).first(wanted), bufferLength_).Failed()) {
      return;
    }
    // A large read can fail on a bad spot far ahead of this block; from here on read
    // only what is asked, so the failure is met at the block that holds it.
    singleBlocks_ = true;
  }
  if (const platform::FileFailure failure =
          file_.ReadAt(offset, std::span(buffer_).first(length), bufferLength_);
      failure.Failed()) {
    bufferLength_ = 0;
    Fail(failure.SystemError, path_);
  }
}

TrackWriter::TrackWriter(const WaveHeader& header, std::string namesText, std::string outputFolder,
                         std::string inputPath)
    : header_(header),
      namesText_(std::move(namesText)),
      outputFolder_(std::move(outputFolder)),
      inputPath_(std::move(inputPath)),
      committer_([input = inputPath_, named = std::vector<platform::FileIdentity>()](
                     const platform::AtomicFile& track) mutable {
        // Right before the rename, in keeping order: the name may have become the input or
        // a track named before since the track was opened (a link, a case-folding name).
        if (platform::IsSameFile(track.Target(), input)) {
          return kTrackWouldReplaceInput;
        }
        platform::FileIdentity identity;
        if (!platform::IdentityOf(track.Target(), identity).Failed() &&
            std::find(named.begin(), named.end(), identity) != named.end()) {
          return kTrackNameUsedTwice;
        }
        if (!platform::IdentityOf(track.Path(), identity).Failed()) {
          named.push_back(identity);
        }
        return 0;
      }) {}

TrackWriter::~TrackWriter() {
  AbandonOpenTrackFile();
}

void TrackWriter::OpenTrackFile(std::int64_t number) {
  const std::string name = TrackFileTitle(namesText_, number);
  if (IsAbsoluteTrackName(name)) {
    currentPath_ = name;
  } else {
    currentPath_ = outputFolder_ + "/" + name;
    MakeFoldersBelowOutput(name);
  }
  if (platform::IsSameFile(currentPath_, inputPath_)) {
    Fail(kTrackWouldReplaceInput, currentPath_);
  }
  FailIfKept(currentPath_);
  // A file at the name that may not be written (read-only, a folder) stops the run here,
  // before any work, as opening it for writing would.
  if (const platform::FileFailure failure = platform::CheckWritable(currentPath_);
      failure.Failed()) {
    Fail(failure.SystemError, currentPath_);
  }
  // The unfinished file lies beside the track's name, hidden by its leading "." and
  // ending in ".new", so that no track name and no input search can ever take it.
  if (const platform::FileFailure failure = unfinished_.Create(currentPath_); failure.Failed()) {
    Fail(failure.SystemError, currentPath_);
  }
  written_ = 0;
  Write(std::vector<std::uint8_t>(PlaceholderSize(), 0));
}

// Walks the folders of a name below the output folder, creating those that are missing.
// Each one must resolve to a folder inside the output folder before anything is created
// in it, so that a link among them never lets the run write elsewhere.
void TrackWriter::MakeFoldersBelowOutput(const std::string& name) {
  std::vector<std::string> steps;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    steps.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  if (std::find(steps.begin(), steps.end(), "..") != steps.end()) {
    Fail(kTrackLeavesOutputFolder, currentPath_);
  }
  std::string folder = outputFolder_;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].empty() || steps[i] == ".") {
      continue;
    }
    folder += "/" + steps[i];
    switch (platform::KindOfEntry(folder)) {
      case platform::EntryKind::Folder:
        break;
      case platform::EntryKind::Missing:
        if (const platform::FileFailure failure = platform::MakeFolder(folder); failure.Failed()) {
          Fail(failure.SystemError, folder);
        }
        break;
      case platform::EntryKind::OrdinaryFile:
      case platform::EntryKind::Other:
        Fail(ENOTDIR, folder);
    }
    FailIfOutside(folder);
  }
}

void TrackWriter::FailIfOutside(const std::string& folder) {
  if (resolvedOutputFolder_.empty()) {
    if (const platform::FileFailure failure =
            platform::ResolvePath(outputFolder_, resolvedOutputFolder_);
        failure.Failed()) {
      Fail(failure.SystemError, outputFolder_);
    }
  }
  std::string resolved;
  if (const platform::FileFailure failure = platform::ResolvePath(folder, resolved);
      failure.Failed()) {
    Fail(failure.SystemError, folder);
  }
  const std::string& root = resolvedOutputFolder_;
  const bool inside = root == "/" || resolved == root ||
                      (resolved.starts_with(root) && resolved[root.size()] == '/');
  if (!inside) {
    Fail(kTrackLeavesOutputFolder, currentPath_);
  }
}

void TrackWriter::FailIfKept(const std::string& path) const {
  platform::FileIdentity identity;
  if (!platform::IdentityOf(path, identity).Failed() &&
      std::find(kept_.begin(), kept_.end(), identity) != kept_.end()) {
    Fail(kTrackNameUsedTwice, path);
  }
  std::string target;
  if (!platform::ResolveWriteTarget(path, target).Failed() &&
      std::find(keptTargets_.begin(), keptTargets_.end(), target) != keptTargets_.end()) {
    Fail(kTrackNameUsedTwice, path);
  }
}

std::size_t TrackWriter::PlaceholderSize() const {
  return header_.TrackHeader.empty() ? kFixedHeaderSize : header_.TrackHeader.size();
}

void TrackWriter::FitPlaceholderToHeader() {
  if (unfinished_.Contents().IsOpen() && written_ != PlaceholderSize()) {
    written_ = PlaceholderSize();
    if (const platform::FileFailure failure = unfinished_.Contents().Resize(written_);
        failure.Failed()) {
      Fail(failure.SystemError, currentPath_);
    }
  }
}

void TrackWriter::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  const platform::FileFailure failure = unfinished_.Contents().WriteAt(written_, bytes, done);
  written_ += done;
  if (failure.Failed()) {
    Fail(failure.SystemError, currentPath_);
  }
}

void TrackWriter::AppendToTrack(std::span<const std::uint8_t> bytes, int step) {
  if (bytes.empty()) {
    return;
  }
  if (!pending_.empty()) {
    Pending& last = pending_.back();
    if (last.Step == step && last.Data + last.Size == bytes.data()) {
      last.Size += bytes.size();
      return;
    }
  }
  pending_.push_back({bytes.data(), bytes.size(), step});
}

void TrackWriter::Flush() {
  ThrowIfCommitFailed();
  if (pending_.empty()) {
    return;
  }
  const std::uint64_t start = written_;
  for (const Pending& bytes : pending_) {
    std::size_t done = 0;
    const platform::FileFailure failure =
        unfinished_.Contents().WriteAt(written_, {bytes.Data, bytes.Size}, done);
    written_ += done;
    if (failure.SystemError == EFAULT) {
      // The bytes came from a mapped input that has since lost them: it was cut short.
      pending_.clear();
      Fail(kInputPastEnd, inputPath_);
    }
    if (failure.Failed()) {
      pending_.clear();
      Fail(failure.SystemError, currentPath_, bytes.Step);
    }
  }
  pending_.clear();
  // The disk starts on these bytes now, so that the flush when the track is kept finds
  // little left to write.
  unfinished_.Contents().StartWriteBack(start, written_ - start);
}

void TrackWriter::ThrowIfCommitFailed() const {
  if (const auto failure = committer_.Failure()) {
    throw RunError{failure->Failure, failure->Step};
  }
}

std::string TrackWriter::Title(std::int64_t number) const {
  return TrackTitle(namesText_, number);
}

void TrackWriter::CutTrackTo(std::uint64_t audioBytes) {
  Flush();
  const std::uint64_t length = header_.TrackHeader.size() + audioBytes;
  if (length < written_) {
    if (const platform::FileFailure failure = unfinished_.Contents().Resize(length);
        failure.Failed()) {
      Fail(failure.SystemError, currentPath_);
    }
    written_ = length;
  }
}

void TrackWriter::FinishTrackFile(std::span<const std::uint8_t> trailingChunk) {
  Flush();
  const std::uint64_t audioLength = written_ - header_.TrackHeader.size();
  if (header_.BlockAlign != 0 && audioLength % header_.BlockAlign != 0) {
    Write(std::vector<std::uint8_t>(header_.BlockAlign - audioLength % header_.BlockAlign, 0));
  }
  const std::uint64_t dataLength = written_ - header_.TrackHeader.size();
  if (!trailingChunk.empty()) {
    // Chunks start at even offsets: an odd data chunk is followed by a pad byte that is
    // not part of it.
    if (written_ % 2 != 0) {
      Write(std::vector<std::uint8_t>(1, 0));
    }
    Write(trailingChunk);
  }
  // A track past what its header can state is refused rather than given wrapped sizes.
  if (!FitsTrackHeader(header_, written_, dataLength)) {
    Fail(EFBIG, currentPath_);
  }
  std::size_t done = 0;
  if (const platform::FileFailure failure = unfinished_.Contents().WriteAt(
          0, FinishedTrackHeader(header_, written_, dataLength), done);
      failure.Failed()) {
    Fail(failure.SystemError, currentPath_);
  }
}

void TrackWriter::KeepTrackFile(int step) {
  ThrowIfCommitFailed();
  FailIfKept(currentPath_);
  if (beforeKeep_) {
    beforeKeep_();
  }
  // The file keeps its inode when it takes the name: later tracks are checked against it.
  platform::FileIdentity identity;
  if (!platform::IdentityOf(unfinished_.Path(), identity).Failed()) {
    kept_.push_back(identity);
  }
  if (std::string target; !platform::ResolveWriteTarget(currentPath_, target).Failed()) {
    keptTargets_.push_back(std::move(target));
  }
  committer_.Hand(std::move(unfinished_), step);
  ThrowIfCommitFailed();
}

void TrackWriter::FinishKeptTracks() {
  if (const auto failure = committer_.Finish()) {
    throw RunError{failure->Failure, failure->Step};
  }
}

std::optional<RunError> TrackWriter::FinishKeptTracksAfterFailure() noexcept {
  AbandonOpenTrackFile();
  if (const auto failure = committer_.Finish()) {
    return RunError{failure->Failure, failure->Step};
  }
  return std::nullopt;
}

void TrackWriter::DiscardTrackFile() {
  unfinished_.Discard();
}

void TrackWriter::DeleteOpenTrackFile() {
  Flush();
  DiscardTrackFile();
}

void TrackWriter::AbandonOpenTrackFile() noexcept {
  pending_.clear();
  unfinished_.Discard();
}

}  // namespace varnolt::wavesplit
