#pragma once

// A FetchProgressCallback that records its calls and can stop the transfer.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace varnolt::net::testing {

struct ProgressCall {
  std::string Url;
  std::uint32_t Received = 0;
  std::uint32_t Expected = 0;
};

struct ProgressLog {
  std::vector<ProgressCall> Calls;
  // The callback returns 0 (stop) once this many bytes have been received.
  std::uint32_t StopAtReceived = std::numeric_limits<std::uint32_t>::max();
};

inline std::int32_t RecordProgress(const char* url, std::uint32_t received, std::uint32_t expected,
                                   void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  log->Calls.push_back({url, received, expected});
  return received >= log->StopAtReceived ? 0 : 1;
}

}  // namespace varnolt::net::testing
