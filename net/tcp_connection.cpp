#include "net/tcp_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace varnolt::net {
namespace {

using Clock = std::chrono::steady_clock;

int ToPollTimeout(std::chrono::milliseconds wait) {
  if (wait.count() <= 0) {
    return 0;
  }
  return wait.count() > INT_MAX ? INT_MAX : static_cast<int>(wait.count());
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
  if (gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return name;
}

std::optional<TcpConnection> TcpConnection::Open(std::uint32_t address, std::uint16_t port) {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) {
    return std::nullopt;
  }
  TcpConnection connection(descriptor);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = htonl(address);
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    return std::nullopt;
  }
  return connection;
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

TcpConnection::~TcpConnection() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

bool TcpConnection::WaitFor(short events, std::chrono::milliseconds waitLimit) const {
  const auto deadline = Clock::now() + waitLimit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{descriptor_, events, 0};
    const int ready = poll(&entry, 1, ToPollTimeout(left));
    if (ready > 0) {
      return true;  // readable, writable, or an error that the next call reports
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

IoStatus TcpConnection::Send(std::string_view bytes, std::chrono::milliseconds waitLimit) {
  while (!bytes.empty()) {
    if (!WaitFor(POLLOUT, waitLimit)) {
      return IoStatus::TimedOut;
    }
    // MSG_NOSIGNAL: a peer that has gone away is an error here, not a process-ending signal.
    const ssize_t sent = send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      return IoStatus::Error;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return IoStatus::Ok;
}

ReceiveResult TcpConnection::Receive(char* buffer, std::size_t capacity,
                                     std::chrono::milliseconds waitLimit) {
  for (;;) {
    if (!WaitFor(POLLIN, waitLimit)) {
      return {IoStatus::TimedOut, 0};
    }
    const ssize_t received = recv(descriptor_, buffer, capacity, 0);
    if (received > 0) {
      return {IoStatus::Ok, static_cast<std::size_t>(received)};
    }
    if (received == 0) {
      return {IoStatus::Closed, 0};
    }
    if (errno != EINTR && errno != EAGAIN) {
      return {IoStatus::Error, 0};
    }
  }
}

}  // namespace varnolt::net
