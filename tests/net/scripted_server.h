#pragma once

// A TCP server on 127.0.0.1 that plays a scripted reply to each connection, for replies
// that an ordinary web server never sends: malformed, slow, split, lying or endless. It
// records the request bytes of every connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace varnolt::net::testing {

class ServerConnection {
 public:
  ServerConnection(int descriptor, const std::atomic<bool>& stopping);

  // Reads until the request's closing CR LF CR LF (or the client's close).
  std::string ReadRequest();

  // Sends bytes; false once the client has gone away.
  bool Send(std::string_view bytes);

  // Sends bytes in pieces of pieceSize with a gap after each, so that they arrive in many
  // receives.
  bool SendInPieces(std::string_view bytes, std::size_t pieceSize, std::chrono::milliseconds gap);

  // Keeps the connection open, reading and dropping what comes, until the client closes it
  // or the limit passes. Returns true when the client closed it.
  bool WaitForClientClose(std::chrono::milliseconds limit);

 private:
  int descriptor_;
  const std::atomic<bool>& stopping_;
};

class ScriptedServer {
 public:
  using Script = std::function<void(ServerConnection&)>;

  // Listens on an ephemeral port of 127.0.0.1 and plays script to every connection, one
  // after the other, after recording its request.
  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t Port() const { return port_; }

  // The request bytes of each connection so far.
  std::vector<std::string> Requests() const;

 private:
  void Serve();

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A listening socket on 127.0.0.1 that never accepts, its queue filled by connections of
// its own: the system then drops any further connection attempt, which waits as it would
// for a server that has gone quiet on the network.
class UnacceptingListener {
 public:
  UnacceptingListener();
  ~UnacceptingListener();
  UnacceptingListener(const UnacceptingListener&) = delete;
  UnacceptingListener& operator=(const UnacceptingListener&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> fillers_;
};

// A port of 127.0.0.1 that nothing listens on (it was free a moment ago).
std::uint16_t UnusedLocalPort();

}  // namespace varnolt::net::testing
