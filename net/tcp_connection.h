#pragma once

// A blocking TCP client connection over POSIX sockets, with a wait limit on every send and
// receive, and IPv4 name resolution.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt::net {

// The first IPv4 address of name, in host byte order; none when it cannot be resolved.
std::optional<std::uint32_t> ResolveFirstIpv4(const std::string& name);

// This machine's host name; empty when it cannot be had.
std::string LocalHostName();

enum class IoStatus { Ok, Closed, TimedOut, Error };

struct ReceiveResult {
  IoStatus Status = IoStatus::Error;
  std::size_t Bytes = 0;  // bytes placed in the buffer, only with IoStatus::Ok
};

class TcpConnection {
 public:
  // Connects to address (host byte order) and port. The connection attempt waits as long
  // as the system's own connect limit allows. None when it cannot be opened.
  static std::optional<TcpConnection> Open(std::uint32_t address, std::uint16_t port);

  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  // Hands bytes to the connection in one send operation (more only if the system takes
  // part of them), waiting at most waitLimit each time for it to accept data.
  IoStatus Send(std::string_view bytes, std::chrono::milliseconds waitLimit);

  // Receives up to capacity bytes, waiting at most waitLimit for them. IoStatus::Closed when the
  // server has closed the connection.
  ReceiveResult Receive(char* buffer, std::size_t capacity, std::chrono::milliseconds waitLimit);

 private:
  explicit TcpConnection(int descriptor) : descriptor_(descriptor) {}
  bool WaitFor(short events, std::chrono::milliseconds waitLimit) const;

  int descriptor_ = -1;
};

}  // namespace varnolt::net
