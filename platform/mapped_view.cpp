#include "platform/mapped_view.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace varnolt::platform {
namespace {

// The views the SIGBUS handler knows of. A handler may not take a lock, so each entry is a
// few atomics: the mapped range, set by the view's own thread, and the flag the handler
// raises. A range is written as End = 0, Begin, End, and the handler takes it only when it
// reads the same End before and after Begin, so it never acts on half of an old range.
struct ViewSlot {
  std::atomic<bool> Taken{false};
  std::atomic<std::uintptr_t> Begin{0};
  std::atomic<std::uintptr_t> End{0};
  std::atomic<bool> PastEnd{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);

constexpr std::size_t kViewSlots = 64;
std::array<ViewSlot, kViewSlots> viewSlots;

std::uintptr_t pageSize = 4096;
struct sigaction previousBusAction {};

// Hands a SIGBUS that is no view's on to the handler that was installed before.
void PassOn(int signalNumber, siginfo_t* info, void* context) {
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signalNumber, info, context);
    return;
  }
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
      previousBusAction.sa_handler != nullptr) {
    previousBusAction.sa_handler(signalNumber);
    return;
  }
  // Returning re-runs a faulting access, which now meets the default action: the process
  // ends as it would have without the views. (A fault cannot be ignored; the default is
  // what the kernel would do.) A SIGBUS sent by a process is sent again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGBUS, &fallback, nullptr);
  if (info->si_code <= 0) {
    ::raise(signalNumber);
  }
}

void OnBusError(int signalNumber, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // Only a fault (a code above 0) carries the address that was read.
  const auto address = info->si_code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
  for (ViewSlot& slot : viewSlots) {
    if (address == 0) {
      break;
    }
    const std::uintptr_t end = slot.End.load();
    const std::uintptr_t begin = slot.Begin.load();
    if (end == 0 || slot.End.load() != end || address < begin || address >= end) {
      continue;
    }
    // A page of zeros in place of the page the file no longer has: the read that faulted
    // is run again and reads zeros, and the view's reader sees the flag.
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      slot.PastEnd.store(true);
      errno = savedErrno;
      return;
    }
    break;
  }
  errno = savedErrno;
  PassOn(signalNumber, info, context);
}

void InstallBusHandler() {
  pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousBusAction);
}

int TakeSlot() {
  static std::once_flag installed;
  std::call_once(installed, InstallBusHandler);
  for (std::size_t index = 0; index < viewSlots.size(); ++index) {
    bool free = false;
    if (viewSlots[index].Taken.compare_exchange_strong(free, true)) {
      viewSlots[index].PastEnd.store(false);
      return static_cast<int>(index);
    }
  }
  return -1;
}

}  // namespace

MappedView::~MappedView() {
  Unmap();
  if (slot_ >= 0) {
    viewSlots[static_cast<std::size_t>(slot_)].Taken.store(false);
  }
}

FileFailure MappedView::Map(const File& file, std::uint64_t offset, std::size_t length) {
  Unmap();
  struct stat status {};
  if (::fstat(file.descriptor_, &status) != 0) {
    return file.FailureAt(FileStep::Map, errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return file.FailureAt(FileStep::Map, ENODEV);
  }
  if (slot_ < 0) {
    if ((slot_ = TakeSlot()) < 0) {
      return file.FailureAt(FileStep::Map, EMFILE);
    }
    pastEnd_ = &viewSlots[static_cast<std::size_t>(slot_)].PastEnd;
  }
  ViewSlot& slot = viewSlots[static_cast<std::size_t>(slot_)];
  offset_ = offset;
  if (length == 0) {
    return {};
  }
  const std::uint64_t pageStart = offset & ~static_cast<std::uint64_t>(pageSize - 1);
  const auto lead = static_cast<std::size_t>(offset - pageStart);
  void* start = ::mmap(nullptr, lead + length, PROT_READ, MAP_SHARED, file.descriptor_,
                       static_cast<off_t>(pageStart));
  if (start == MAP_FAILED) {
    return file.FailureAt(FileStep::Map, errno);
  }
  start_ = start;
  mappedLength_ = lead + length;
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  slot.Begin.store(begin);
  slot.End.store(begin + mappedLength_);
  bytes_ = {static_cast<const std::uint8_t*>(start) + lead, length};
  return {};
}

void MappedView::Unmap() noexcept {
  if (start_ == nullptr) {
    bytes_ = {};
    return;
  }
  ViewSlot& slot = viewSlots[static_cast<std::size_t>(slot_)];
  slot.End.store(0);
  slot.Begin.store(0);
  ::munmap(start_, mappedLength_);
  start_ = nullptr;
  mappedLength_ = 0;
  bytes_ = {};
}

bool MappedView::StillCovers(const File& file, std::uint64_t end) {
  struct stat status {};
  return ::fstat(file.descriptor_, &status) == 0 &&
         static_cast<std::uint64_t>(status.st_size) >= end;
}

}  // namespace varnolt::platform
