#include "net/url.h"

#include "net/http_constants.h"

namespace varnolt::net {
namespace {

std::string RemoveEvery(const std::string& text, std::string_view piece) {
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found = text.find(piece); found != std::string::npos;
       found = text.find(piece, start)) {
    // Copies the text between matches, skipping each match; the rest after the last one is
    // appended below.
    result.append(text, start, found - start);
    start = found + piece.size();
  }
  result.append(text, start);
  return result;
}

}  // namespace

UrlParts SplitUrl(const std::string& url) {
  const std::string text = RemoveEvery(url, kSchemePrefix);
  const std::size_t slash = text.find('/');
  UrlParts parts;
  if (slash == 0 || slash == std::string::npos) {
    // No host before a "/": the whole text is the host and the path stays empty.
    parts.Host = text;
  } else {
    parts.Host = text.substr(0, slash);
    parts.Path = text.substr(slash);
  }
  // A host with no slash leaves the path empty here, and "/" is filled in.
  if (parts.Path.empty()) {
    parts.Path = "/";
  }
  return parts;
}

}  // namespace varnolt::net
