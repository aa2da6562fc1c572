#pragma once

// The eight lines of the GET request, each already ending in CR LF.

#include <array>
#include <cstdint>
#include <string>

namespace varnolt::net {

inline constexpr std::size_t kRequestLineCount = 8;
using RequestLines = std::array<std::string, kRequestLineCount>;

// An IPv4 address in host byte order, most significant part first, as "192.168.1.20".
std::string DottedAddress(std::uint32_t address);

// The request in sending order. The Referer line carries the product name and the client's
// own address (not a referring page); the User-Agent line the maker's web site host name.
// The last line is empty, so the request ends in CR LF CR LF.
RequestLines BuildRequestLines(const std::string& host, const std::string& path,
                               std::uint32_t localAddress);

}  // namespace varnolt::net
