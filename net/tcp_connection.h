#pragma once

// A TCP client connection over POSIX sockets, with a wait limit on connecting and on every
// send and receive, and IPv4 name resolution.
//
// The calls block their thread, but no wait is left to the system: every wait is a poll
// in short slices, so that a request's overall deadline and its cancel flag end it within
// a fraction of a second, whatever the server does (or fails to do).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt::net {

// The first IPv4 address of name, in host byte order; none when it cannot be resolved.
// This is the system's resolver, which cannot be interrupted once it has started.
std::optional<std::uint32_t> ResolveFirstIpv4(const std::string& name);

// This machine's host name; empty when it cannot be had.
std::string LocalHostName();

enum class IoStatus {
  Ok,
  Closed,     // the peer closed the connection
  TimedOut,   // the wait limit of this one wait passed
  Expired,    // the request's overall deadline passed
  Cancelled,  // the request's cancel flag was set
  Error,
};

// What ends every wait of one request besides the wait's own limit.
struct WaitBounds {
  using Clock = std::chrono::steady_clock;

  // The whole request must be over by then; the default never comes.
  Clock::time_point Deadline = Clock::time_point::max();
  // Set by another thread to end the request; null when nothing can cancel it.
  const std::atomic<bool>* Cancel = nullptr;

  // Bounds for a request that starts now and may last overallLimit (none when zero).
  static WaitBounds Starting(std::chrono::milliseconds overallLimit,
                             const std::atomic<bool>* cancel);

  // Cancelled or Expired when the request must end now, Ok otherwise.
  IoStatus Check() const;
};

// Sleeps for pause, ending early (with Cancelled or Expired) when the bounds end the
// request; Ok after the whole pause.
IoStatus PauseWithin(std::chrono::milliseconds pause, const WaitBounds& bounds);

struct ReceiveResult {
  IoStatus Status = IoStatus::Error;
  std::size_t Bytes = 0;  // bytes placed in the buffer, only with IoStatus::Ok
};

struct OpenedConnection;

class TcpConnection {
 public:
  // Connects to address (host byte order) and port, waiting at most waitLimit for the
  // server to take the connection. Every later wait on the connection keeps to bounds.
  static OpenedConnection Open(std::uint32_t address, std::uint16_t port,
                               std::chrono::milliseconds waitLimit, const WaitBounds& bounds);

  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  // Hands bytes to the connection in one send operation (more only if the system takes
  // part of them), waiting at most waitLimit each time for it to accept data.
  IoStatus Send(std::string_view bytes, std::chrono::milliseconds waitLimit);

  // Receives up to capacity bytes, waiting at most waitLimit for them. IoStatus::Closed when
  // the server has closed the connection.
  ReceiveResult Receive(char* buffer, std::size_t capacity, std::chrono::milliseconds waitLimit);

 private:
  TcpConnection(int descriptor, const WaitBounds& bounds)
      : descriptor_(descriptor), bounds_(bounds) {}
  // Waits until the socket shows one of events (or an error), in slices short enough for
  // the bounds to be noticed. Ok when it did, otherwise what ended the wait.
  IoStatus WaitFor(short events, WaitBounds::Clock::time_point waitDeadline) const;

  int descriptor_ = -1;
  WaitBounds bounds_;
};

struct OpenedConnection {
  std::optional<TcpConnection> Connection;
  IoStatus Status = IoStatus::Error;  // Ok exactly when Connection holds one
  int SystemError = 0;                // errno of a failed socket or connect, else 0
};

}  // namespace varnolt::net
