/*
 * Builds the text of an HTTP/1.0 GET request as separate lines for the caller to send in order.
 * DottedAddress formats the client address that goes into the Referer line.
 */
#include "net/http_request.h"

#include "net/http_constants.h"
#include "varnolt/product.h"

namespace varnolt::net {

std::string DottedAddress(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) {
      text += '.';
    }
    // Each pass takes one byte, highest first: 0xC0A80114 gives 192, 168, 1 and 20.
    text += std::to_string((address >> shift) & 0xFFU);
  }
  return text;
}

RequestLines BuildRequestLines(const std::string& host, const std::string& path,
                               std::uint32_t localAddress) {
  const std::string end(kLineEnd);
  return {
      "GET " + path + " HTTP/1.0" + end,
      "Accept: */*" + end,
      "Accept-Language: en-us" + end,
      "Host: " + host + end,
      "Pragma: no-cache" + end,
      "Referer: " + std::string(kProductName) + " (" + DottedAddress(localAddress) + ")" + end,
      "User-Agent: " + std::string(kUserAgentName) + " (" + kMakerWebHost + ")" + end,
      end,
  };
}

}  // namespace varnolt::net
