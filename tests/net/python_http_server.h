#pragma once

// Python's http.server on 127.0.0.1, serving a folder: an ordinary web server that speaks
// HTTP/1.0, announces the length of files and closes the connection after the body.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace varnolt::net::testing {

class PythonHttpServer {
 public:
  // Starts the server and waits until it accepts connections.
  explicit PythonHttpServer(const std::filesystem::path& folder);
  // Ends the server.
  ~PythonHttpServer();
  PythonHttpServer(const PythonHttpServer&) = delete;
  PythonHttpServer& operator=(const PythonHttpServer&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  pid_t process_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace varnolt::net::testing
