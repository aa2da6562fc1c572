/*
 * Resolves names, opens TCP connections and moves bytes over them, with every blocking wait split
 * into poll or sleep slices. WaitBounds carries the request-wide deadline and cancel flag. Each
 * TcpConnection keeps a copy and checks it in WaitFor, which Open, Send and Receive use;
 * PauseWithin does the same for plain sleeps. A wait ends at its own limit, the overall deadline
 * or cancellation, whichever comes first.
 */
#include "net/tcp_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include "net/http_constants.h"

namespace varnolt::net {
namespace {

using Clock = WaitBounds::Clock;

// now + limit, saturating instead of overflowing for absurdly long limits.
Clock::time_point DeadlineAfter(Clock::time_point now, std::chrono::milliseconds limit) {
  // A zero or negative limit gives a deadline already reached, so a wait with it times out at its
  // first check.
  if (limit.count() <= 0) {
    return now;
  }
  // The cast rounds the remaining span down, so any limit reaching it yields the latest time point
  // instead of overflowing.
  if (limit >=
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    return Clock::time_point::max();
  }
  return now + limit;
}

// The poll time-out for a wait that ends at end: never longer than one slice, rounded up so
// that a wait does not spin through its last fraction of a millisecond.
int SliceUntil(Clock::time_point now, Clock::time_point end) {
  if (end <= now) {
    return 0;
  }
  // Rounding up makes 2.3 ms left poll for 3 ms, so the wait ends just past the deadline instead
  // of spinning through zero-length polls.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
  return static_cast<int>(std::min(left, kWaitSlice).count());
}

}  // namespace

std::optional<std::uint32_t> ResolveFirstIpv4(const std::string& name) {
  if (name.empty()) {
    return std::nullopt;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the first result is used; the hints ask for IPv4 stream addresses, and the family and
  // length are checked again before copying.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  sockaddr_in address{};
  const bool isIpv4 = found->ai_family == AF_INET && found->ai_addrlen >= sizeof address;
  if (isIpv4) {
    std::memcpy(&address, found->ai_addr, sizeof address);
  }
  freeaddrinfo(found);
  if (!isIpv4) {
    return std::nullopt;
  }
  return ntohl(address.sin_addr.s_addr);
}

std::string LocalHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer keeps its last byte zero, so the text ends even if the
  // name was cut off.
  if (gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return name;
}

WaitBounds WaitBounds::Starting(std::chrono::milliseconds overallLimit,
                                const std::atomic<bool>* cancel) {
  WaitBounds bounds;
  bounds.Cancel = cancel;
  // Here zero or less means no overall deadline, unlike a per-wait limit passed to DeadlineAfter.
  if (overallLimit.count() > 0) {
    bounds.Deadline = DeadlineAfter(Clock::now(), overallLimit);
  }
  return bounds;
}

IoStatus WaitBounds::Check() const {
  // Cancellation is checked first, so it is reported when both it and the deadline apply.
  if (Cancel != nullptr && Cancel->load()) {
    return IoStatus::Cancelled;
  }
  return Clock::now() >= Deadline ? IoStatus::Expired : IoStatus::Ok;
}

IoStatus PauseWithin(std::chrono::milliseconds pause, const WaitBounds& bounds) {
  const auto end = DeadlineAfter(Clock::now(), pause);
  for (;;) {
    if (const IoStatus status = bounds.Check(); status != IoStatus::Ok) {
      return status;
    }
    const auto now = Clock::now();
    if (now >= end) {
      return IoStatus::Ok;
    }
    // Each sleep stops at the pause end, the overall deadline or one slice, whichever is soonest,
    // so the next Check sees a cancel in time.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(SliceUntil(now, std::min(end, bounds.Deadline))));
  }
}

OpenedConnection TcpConnection::Open(std::uint32_t address, std::uint16_t port,
                                     std::chrono::milliseconds waitLimit,
                                     const WaitBounds& bounds) {
  // A request already cancelled or expired gets no socket.
  if (const IoStatus status = bounds.Check(); status != IoStatus::Ok) {
    return {std::nullopt, status};
  }
  // Non-blocking, so that connecting waits in poll slices like everything else instead of
  // for the system's own connect limit (minutes for a server that drops the attempt).
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) {
    return {std::nullopt, IoStatus::Error, errno};
  }
  // Wrapping the descriptor at once lets every failure return below close it through the
  // destructor.
  TcpConnection connection(descriptor, bounds);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(address);
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    // EINTR leaves the attempt going on, as EINPROGRESS does.
    if (errno != EINPROGRESS && errno != EINTR) {
      return {std::nullopt, IoStatus::Error, errno};
    }
    // Writability marks the end of a non-blocking connect; SO_ERROR then tells whether it
    // succeeded.
    const IoStatus waited = connection.WaitFor(POLLOUT, DeadlineAfter(Clock::now(), waitLimit));
    if (waited != IoStatus::Ok) {
      return {std::nullopt, waited};
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return {std::nullopt, IoStatus::Error, errno};
    }
    if (error != 0) {
      return {std::nullopt, IoStatus::Error, error};
    }
  }
  return {std::move(connection), IoStatus::Ok};
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), bounds_(other.bounds_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
    bounds_ = other.bounds_;
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

IoStatus TcpConnection::WaitFor(short events, Clock::time_point waitDeadline) const {
  for (;;) {
    if (const IoStatus status = bounds_.Check(); status != IoStatus::Ok) {
      return status;
    }
    const auto now = Clock::now();
    // The bounds are checked first, so Cancelled or Expired wins over TimedOut when both apply.
    if (now >= waitDeadline) {
      return IoStatus::TimedOut;
    }
    pollfd entry{descriptor_, events, 0};
    const int ready = poll(&entry, 1, SliceUntil(now, std::min(waitDeadline, bounds_.Deadline)));
    if (ready > 0) {
      return IoStatus::Ok;  // ready, or an error that the next call reports
    }
    // A slice that ended with nothing ready (0), or a poll interrupted by a signal, goes round
    // again.
    if (ready < 0 && errno != EINTR) {
      return IoStatus::Error;
    }
  }
}

IoStatus TcpConnection::Send(std::string_view bytes, std::chrono::milliseconds waitLimit) {
  auto waitDeadline = DeadlineAfter(Clock::now(), waitLimit);
  while (!bytes.empty()) {
    if (const IoStatus waited = WaitFor(POLLOUT, waitDeadline); waited != IoStatus::Ok) {
      return waited;
    }
    // MSG_NOSIGNAL: a peer that has gone away is an error here, not a process-ending signal.
    const ssize_t sent = send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      // Readiness from poll does not promise that send will take data; such a case waits again.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
        continue;
      }
      return IoStatus::Error;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
    waitDeadline = DeadlineAfter(Clock::now(), waitLimit);  // the limit is per wait
  }
  return IoStatus::Ok;
}

ReceiveResult TcpConnection::Receive(char* buffer, std::size_t capacity,
                                     std::chrono::milliseconds waitLimit) {
  // Unlike Send, one deadline covers the whole call, however many times recv is retried.
  const auto waitDeadline = DeadlineAfter(Clock::now(), waitLimit);
  for (;;) {
    if (const IoStatus waited = WaitFor(POLLIN, waitDeadline); waited != IoStatus::Ok) {
      return {waited, 0};
    }
    const ssize_t received = recv(descriptor_, buffer, capacity, 0);
    if (received > 0) {
      return {IoStatus::Ok, static_cast<std::size_t>(received)};
    }
    if (received == 0) {
      return {IoStatus::Closed, 0};
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return {IoStatus::Error, 0};
    }
  }
}

}  // namespace varnolt::net
