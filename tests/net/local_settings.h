#pragma once

// Fetch settings for the local test servers: their port, short waits, and a resolver that
// knows only 127.0.0.1 and this machine's own name, so that no name lookup ever leaves the
// machine. It records every name it is asked for.

#include <memory>
#include <string>
#include <vector>

#include "net/fetch_settings.h"

namespace varnolt::net::testing {

inline constexpr std::uint32_t kLoopbackAddress = 0x7F000001;
// What this machine's own name resolves to in the tests; it shows in the Referer line.
inline constexpr std::uint32_t kTestOwnAddress = 0x0A010203;

using NameLog = std::shared_ptr<std::vector<std::string>>;

inline FetchSettings LocalFetchSettings(std::uint16_t port, NameLog askedNames = nullptr) {
  FetchSettings settings;
  settings.Port = port;
  settings.WaitLimit = std::chrono::milliseconds(3000);
  settings.HeaderTimeLimit = std::chrono::milliseconds(3000);
  settings.HeaderQueryPause = std::chrono::milliseconds(1);
  settings.Resolve = [askedNames](const std::string& name) -> std::optional<std::uint32_t> {
    if (askedNames) {
      askedNames->push_back(name);
    }
    if (name == "127.0.0.1") {
      return kLoopbackAddress;
    }
    if (!name.empty() && name == LocalHostName()) {
      return kTestOwnAddress;
    }
    return std::nullopt;
  };
  return settings;
}

}  // namespace varnolt::net::testing
