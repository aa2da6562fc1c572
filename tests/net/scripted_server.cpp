/*
 * Implements loopback test servers. ScriptedServer binds an ephemeral port, listens, and runs
 * Serve on its own thread. Serve accepts one connection at a time, reads its request head through
 * ServerConnection, records it under the mutex, runs the script and closes the socket. Every wait
 * polls in short slices, so the shared stopping_ flag, which the destructor sets before joining,
 * ends the read and wait loops promptly. UnacceptingListener fills a backlog-0 listener with its
 * own non-blocking connects until one stays pending, and UnusedLocalPort hands out a port it has
 * just released.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace varnolt::net::testing {
namespace {

// Each poll waits at most this long, which bounds how late a loop notices stopping_ or its
// deadline.
constexpr int kPollSliceMs = 10;
// Caps ReadRequest for a client that never finishes its request head.
constexpr std::chrono::seconds kRequestReadLimit{5};
// A connection attempt still pending after this long is one the listener's queue dropped.
constexpr int kQueueFullSignMs = 200;
// Upper bound on filler connects before UnacceptingListener gives up and throws.
constexpr int kMaxQueueFillers = 64;

using Clock = std::chrono::steady_clock;

// poll counts any reported event, including hangup or error, so a closed peer also reads as
// readable and the following recv sees it. A timeout or a poll error gives false, and callers
// simply loop again.
bool Readable(int descriptor) {
  pollfd entry{descriptor, POLLIN, 0};
  return poll(&entry, 1, kPollSliceMs) > 0;
}

// Port 0 lets the system choose a free ephemeral port, and the socket is bound to loopback only.
int BoundLocalSocket() {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // The descriptor is checked first, so bind is never called on -1.
  if (descriptor < 0 ||
      bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot bind a socket on 127.0.0.1");
  }
  return descriptor;
}

// Returns the port the system chose, converted from network byte order.
std::uint16_t PortOf(int descriptor) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

ServerConnection::ServerConnection(int descriptor, const std::atomic<bool>& stopping)
    : descriptor_(descriptor), stopping_(stopping) {}

// Accumulates data until the blank line that ends the head, stopping_, the deadline, or recv
// returning 0 or an error. It returns whatever was gathered, which may be partial or may run past
// the head.
std::string ServerConnection::ReadRequest() {
  std::string request;
  const auto deadline = Clock::now() + kRequestReadLimit;
  while (request.find("\r\n\r\n") == std::string::npos && !stopping_ && Clock::now() < deadline) {
    // Continuing re-checks the loop conditions, so the deadline and stopping_ are seen every slice
    // even when nothing arrives.
    if (!Readable(descriptor_)) {
      continue;
    }
    char buffer[4096];
    const ssize_t received = recv(descriptor_, buffer, sizeof buffer, 0);
    if (received <= 0) {
      break;
    }
    request.append(buffer, static_cast<std::size_t>(received));
  }
  return request;
}

// send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of SIGPIPE, which would end the test process.
bool ServerConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// For example, 10 bytes with pieceSize 4 go out as 4, 4 and 2, with a gap after each piece
// including the last. If stopping_ is set, it returns true with the rest unsent.
bool ServerConnection::SendInPieces(std::string_view bytes, std::size_t pieceSize,
                                    std::chrono::milliseconds gap) {
  while (!bytes.empty() && !stopping_) {
    const std::size_t take = std::min(pieceSize, bytes.size());
    if (!Send(bytes.substr(0, take))) {
      return false;
    }
    bytes.remove_prefix(take);
    std::this_thread::sleep_for(gap);
  }
  return true;
}

// Received data is discarded, and recv returning 0 (orderly close) or an error counts as closed.
// It returns false on reaching the limit or stopping_.
bool ServerConnection::WaitForClientClose(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!stopping_ && Clock::now() < deadline) {
    if (!Readable(descriptor_)) {
      continue;
    }
    char buffer[4096];
    if (recv(descriptor_, buffer, sizeof buffer, 0) <= 0) {
      return true;
    }
  }
  return false;
}

// The socket is listening and port_ is known before the thread starts, so Port() is valid once
// constructed. Connections that arrive before Serve runs wait in the backlog of 8.
ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  listener_ = BoundLocalSocket();
  listen(listener_, 8);
  port_ = PortOf(listener_);
  thread_ = std::thread([this] { Serve(); });
}

// stopping_ is set first so Serve and the connection loops exit. The join comes before close, so
// Serve never polls a closed descriptor.
ScriptedServer::~ScriptedServer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
}

// Returns a copy taken under the mutex, because Serve appends from its own thread.
std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedServer::Serve() {
  while (!stopping_) {
    if (!Readable(listener_)) {
      continue;
    }
    const int descriptor = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (descriptor < 0) {
      continue;
    }
    // Each send leaves at once, so that pieces with gaps arrive as separate receives.
    const int noDelay = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // The connection shares stopping_, so a script's waits also end at shutdown.
    ServerConnection connection(descriptor, stopping_);
    std::string request = connection.ReadRequest();
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before the script runs, so once a client has its reply, Requests()
      // already includes its request.
      requests_.push_back(std::move(request));
    }
    // The script runs on the server thread, so the next connection waits in the backlog until it
    // returns.
    script_(connection);
    close(descriptor);
  }
}

// Fillers that connect at once or within kQueueFullSignMs were queued, and the loop goes on. The
// first one still pending after that ends the constructor, keeping every filler open. A socket or
// connect failure instead leads to cleanup and a throw.
UnacceptingListener::UnacceptingListener() {
  listener_ = BoundLocalSocket();
  listen(listener_, 0);
  port_ = PortOf(listener_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  // Connects until one attempt stays pending: from then on the queue is full.
  for (int attempt = 0; attempt < kMaxQueueFillers; ++attempt) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler < 0) {
      break;
    }
    // Each filler is stored before connect, so the throw path and the destructor close every one.
    fillers_.push_back(filler);
    if (connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      continue;  // taken into the queue at once
    }
    if (errno != EINPROGRESS) {
      break;
    }
    pollfd entry{filler, POLLOUT, 0};
    // A result of 0 means the connect did not complete in time.
    if (poll(&entry, 1, kQueueFullSignMs) == 0) {
      return;
    }
  }
  // Reached after the last attempt or an early break, with no pending connect seen.
  for (const int filler : fillers_) {
    close(filler);
  }
  close(listener_);
  throw std::runtime_error("cannot fill the queue of a listening socket");
}

UnacceptingListener::~UnacceptingListener() {
  for (const int filler : fillers_) {
    close(filler);
  }
  close(listener_);
}

// Another process may take the port between this close and its use by a test.
std::uint16_t UnusedLocalPort() {
  const int descriptor = BoundLocalSocket();
  const std::uint16_t port = PortOf(descriptor);
  close(descriptor);
  return port;
}

}  // namespace varnolt::net::testing
