#pragma once

// The fetch operations with their connection settings open, and with the kind of a
// failure kept. The product always uses the defaults (port 80, 30 s wait limit, 500 ms
// header pause, the system's name resolution); tests shorten the waits, use a local port,
// and resolve names from a table so that no name ever leaves the machine.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/fetch_failure.h"
#include "net/http_constants.h"
#include "net/http_fetch.h"
#include "net/tcp_connection.h"

namespace varnolt::net {

using Ipv4Resolver = std::function<std::optional<std::uint32_t>(const std::string& name)>;

struct FetchSettings {
  std::uint16_t Port = kHttpPort;
  std::chrono::milliseconds WaitLimit = kWaitLimit;
  std::chrono::milliseconds HeaderTimeLimit = kHeaderTimeLimit;
  std::chrono::milliseconds HeaderQueryPause = kHeaderQueryPause;
  // Resolves both the server's host text and this machine's host name (for the Referer).
  Ipv4Resolver Resolve = ResolveFirstIpv4;
  // The whole request, from name resolution to the last byte, ends by this time after it
  // started, however the server paces its bytes; zero means no overall limit.
  std::chrono::milliseconds OverallLimit{0};
  // Set by another thread to end the request; it is noticed within a fraction of a second
  // at every wait, connecting included, and the request ends as Cancelled.
  const std::atomic<bool>* Cancel = nullptr;
  // A body longer than this is refused while it arrives, before it is kept; zero means
  // only the operation's own limit.
  std::uint64_t MaxBodyBytes = 0;
};

// The fetch operations' progress hook: called on the fetching thread after every receive,
// the final empty one included (so the last call shows the complete count), with the url
// as the caller passed it, the bytes received so far (header included) and the announced
// body length (0 while none has been seen). Returns true to go on, false to stop the
// transfer. An empty hook is never called.
using FetchProgress =
    std::function<bool(const std::string& url, std::uint32_t received, std::uint32_t expected)>;

template <typename Value>
struct Fetched {
  Value Result{};
  FetchError Failure;
};

Fetched<std::string> QueryHeaderWith(const FetchSettings& settings, const std::string& url,
                                     const std::string& name);
Fetched<std::string> FetchBodyWith(const FetchSettings& settings, const std::string& url,
                                   const FetchProgress& progress = {});
Fetched<std::uint32_t> FetchToFileWith(const FetchSettings& settings, const std::string& url,
                                       const std::string& path, const FetchProgress& progress = {});

}  // namespace varnolt::net
