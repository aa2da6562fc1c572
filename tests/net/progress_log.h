#pragma once

// A progress hook that records its calls and can stop the transfer.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "net/fetch_settings.h"

namespace varnolt::net::testing {

struct ProgressCall {
  std::string Url;
  std::uint32_t Received = 0;
  std::uint32_t Expected = 0;
};

struct ProgressLog {
  std::vector<ProgressCall> Calls;
  // The hook stops the transfer once this many bytes have been received.
  std::uint32_t StopAtReceived = std::numeric_limits<std::uint32_t>::max();

  FetchProgress Hook() {
    return [this](const std::string& url, std::uint32_t received, std::uint32_t expected) {
      Calls.push_back({url, received, expected});
      return received < StopAtReceived;
    };
  }
};

}  // namespace varnolt::net::testing
