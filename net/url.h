#pragma once

// Splitting a download address into the host text and the path text of the request.

#include <string>

namespace varnolt::net {

struct UrlParts {
  std::string Host;  // used unchanged for name resolution and the "Host: " line
  std::string Path;  // never empty; sent unchanged, query text included
};

// Removes every "http://" (case-sensitive) from url, then takes the host as the text before
// the first "/" and the path as the rest, "/" when there is none. No other scheme is
// known: "https://a/b" gives the host "https:". A port suffix stays part of the host. A
// text that begins with "/" is taken whole as the host, with the path "/".
UrlParts SplitUrl(const std::string& url);

}  // namespace varnolt::net
