/*
 * Runs Python's http.server as a child process that serves a folder on a free loopback port, for
 * tests that need an ordinary web server. The constructor picks the port, starts the interpreter
 * named by VARNOLT_TEST_PYTHON with its output sent to /dev/null, and then polls by connecting. It
 * throws if the start limit passes or the child exits first, so a constructed object is already
 * accepting connections. The destructor sends SIGTERM and waits for the child to end.
 */
#include "python_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scripted_server.h"

extern char** environ;

namespace varnolt::net::testing {
namespace {

// Ten seconds at 20 ms per attempt allows roughly 500 connection attempts.
constexpr std::chrono::seconds kStartLimit{10};
constexpr std::chrono::milliseconds kStartPoll{20};

bool AcceptsConnections(std::uint16_t port) {
  const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected =
      connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(descriptor);
  return connected;
}

}  // namespace

PythonHttpServer::PythonHttpServer(const std::filesystem::path& folder) : port_(UnusedLocalPort()) {
  std::vector<std::string> arguments = {
      VARNOLT_TEST_PYTHON, "-m",          "http.server",   "--bind",
      "127.0.0.1",         "--directory", folder.string(), std::to_string(port_)};
  // argv points into the strings of arguments, which must stay alive until posix_spawn returns;
  // the null entry ends the list as exec requires.
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // The server logs every request; keep the test output clean.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawn does no PATH search, so argv[0] must name the interpreter by path.
  const int spawned = posix_spawn(&process_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!AcceptsConnections(port_)) {
    // With WNOHANG, waitpid returns nonzero once the child has exited, so a server that dies at
    // start fails at once instead of at the deadline.
    if (std::chrono::steady_clock::now() > deadline || waitpid(process_, nullptr, WNOHANG) != 0) {
      throw std::runtime_error("the Python web server did not start");
    }
    std::this_thread::sleep_for(kStartPoll);
  }
}

PythonHttpServer::~PythonHttpServer() {
  kill(process_, SIGTERM);
  waitpid(process_, nullptr, 0);
}

}  // namespace varnolt::net::testing
