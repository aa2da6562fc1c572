#include "wavesplit/run_io.h"

#include <algorithm>
#include <cerrno>

#include "wavesplit/track_names.h"
#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
void Fail(int code, const std::string& path, int step) {
  throw RunError{RunFailure{code, path}, step};
}

BlockReader::BlockReader(const platform::File& file, std::string path, std::uint64_t end)
    : file_(file), path_(std::move(path)), end_(end), buffer_(kIoBufferSize) {}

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
  return std::span(buffer_).subspan(start, length);
}

void BlockReader::Refill(std::uint64_t offset, std::size_t length) {
  if (beforeRefill_) {
    beforeRefill_();
  }
  bufferStart_ = offset;
  bufferLength_ = 0;
  if (!singleBlocks_) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - offset));
    if (file_.ReadAt(offset, std::span(buffer_).first(wanted), bufferLength_) == 0) {
      return;
    }
    // A large read can fail on a bad spot far ahead of this block; from here on read
    // only what is asked, so the failure is met at the block that holds it.
    singleBlocks_ = true;
  }
  if (const int error = file_.ReadAt(offset, std::span(buffer_).first(length), bufferLength_)) {
    bufferLength_ = 0;
    Fail(error, path_);
  }
}

TrackWriter::TrackWriter(const WaveHeader& header, std::string namesText, std::string outputFolder,
                         std::string inputPath)
    : header_(header),
      namesText_(std::move(namesText)),
      outputFolder_(std::move(outputFolder)),
      inputPath_(std::move(inputPath)) {}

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
  if (const int error = platform::CheckWritable(currentPath_)) {
    Fail(error, currentPath_);
  }
  // The unfinished file lies beside the track's name, hidden by its leading "." and
  // ending in ".new", so that no track name and no input search can ever take it.
  if (const int error = unfinished_.Create(currentPath_)) {
    Fail(error, currentPath_);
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
        if (const int error = platform::MakeFolder(folder)) {
          Fail(error, folder);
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
    if (const int error = platform::ResolvePath(outputFolder_, resolvedOutputFolder_)) {
      Fail(error, outputFolder_);
    }
  }
  std::string resolved;
  if (const int error = platform::ResolvePath(folder, resolved)) {
    Fail(error, folder);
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
  if (platform::IdentityOf(path, identity) == 0 &&
      std::find(kept_.begin(), kept_.end(), identity) != kept_.end()) {
    Fail(kTrackNameUsedTwice, path);
  }
}

std::size_t TrackWriter::PlaceholderSize() const {
  return header_.TrackHeader.empty() ? kFixedHeaderSize : header_.TrackHeader.size();
}

void TrackWriter::FitPlaceholderToHeader() {
  if (unfinished_.Contents().IsOpen() && written_ != PlaceholderSize()) {
    written_ = PlaceholderSize();
    if (const int error = unfinished_.Contents().Resize(written_)) {
      Fail(error, currentPath_);
    }
  }
}

void TrackWriter::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  const int error = unfinished_.Contents().WriteAt(written_, bytes, done);
  written_ += done;
  if (error != 0) {
    Fail(error, currentPath_);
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
  for (const Pending& bytes : pending_) {
    std::size_t done = 0;
    const int error = unfinished_.Contents().WriteAt(written_, {bytes.Data, bytes.Size}, done);
    written_ += done;
    if (error != 0) {
      pending_.clear();
      Fail(error, currentPath_, bytes.Step);
    }
  }
  pending_.clear();
}

std::string TrackWriter::Title(std::int64_t number) const {
  return TrackTitle(namesText_, number);
}

void TrackWriter::CutTrackTo(std::uint64_t audioBytes) {
  Flush();
  const std::uint64_t length = header_.TrackHeader.size() + audioBytes;
  if (length < written_) {
    if (const int error = unfinished_.Contents().Resize(length)) {
      Fail(error, currentPath_);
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
  if (const int error = unfinished_.Contents().WriteAt(
          0, FinishedTrackHeader(header_, written_, dataLength), done)) {
    Fail(error, currentPath_);
  }
}

void TrackWriter::KeepTrackFile() {
  FailIfKept(currentPath_);
  if (const int error = unfinished_.Commit()) {
    Fail(error, currentPath_);
  }
  platform::FileIdentity identity;
  if (platform::IdentityOf(currentPath_, identity) == 0) {
    kept_.push_back(identity);
  }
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
