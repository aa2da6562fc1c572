#pragma once

// A read-only view of part of a file through the page cache: the bytes are read where the
// kernel keeps them, with nothing copied into a buffer of the process.
//
// A file may be cut short while it is mapped. A read of a mapped page that now lies past
// the file's end raises SIGBUS, which would end the process. The view catches it instead:
// a process-wide SIGBUS handler, installed with the first view, puts a page of zeros where
// the missing page was and marks the view that met it, whichever thread read it. The
// reader asks PastEndSeen and turns the zeros into a failure. A SIGBUS outside every view
// goes to the handler that was there before (by default it ends the process, as it always
// did). Bytes past the new end inside the file's last page read as zeros without a fault;
// a reader that must tell those from real zeros checks the file's length (StillCovers).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/file.h"

namespace varnolt::platform {

class MappedView {
 public:
  MappedView() = default;
  // Unmaps the view.
  ~MappedView();
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  // Maps the bytes [offset, offset + length) of an open ordinary file, in place of what
  // the view showed before. Fails with Map and the file's path: a pipe, a FIFO or a device
  // cannot be mapped (ENODEV), and neither can more views at once than the SIGBUS handler
  // keeps track of (EMFILE); the caller then reads the file as it would otherwise.
  [[nodiscard]] FileFailure Map(const File& file, std::uint64_t offset, std::size_t length);
  void Unmap() noexcept;

  // The mapped bytes; empty when nothing is mapped.
  std::span<const std::uint8_t> Bytes() const { return bytes_; }
  std::uint64_t Offset() const { return offset_; }

  // True once a read of this view met a page past the file's end (the file was cut short
  // after it was mapped); that page read as zeros. It stays raised for the view's life,
  // through later Maps, so that a fault is never lost to a move of the view.
  bool PastEndSeen() const { return pastEnd_ != nullptr && pastEnd_->load(); }

  // True when the file is still at least `end` bytes long. A reader that met zeros calls
  // it after the read: zeros that were read past a new end of the file fail it. (A read of
  // a later page of the view tells the same, cheaper: it faults when the file no longer
  // reaches that page.)
  static bool StillCovers(const File& file, std::uint64_t end);

 private:
  int slot_ = -1;                               // this view's entry in the SIGBUS handler's table
  const std::atomic<bool>* pastEnd_ = nullptr;  // its flag there
  void* start_ = nullptr;
  std::size_t mappedLength_ = 0;
  std::uint64_t offset_ = 0;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace varnolt::platform
