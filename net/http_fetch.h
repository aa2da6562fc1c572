#pragma once

// The HTTP download client: a blocking, one-shot HTTP/1.0 GET over a fresh TCP connection
// to port 80, the only network code of the program. The updater uses it to fetch the
// update description, to ask for the sizes of remote files and to download them.
//
// Each call opens and closes its own connection. There is no redirect following, no
// secure transport, no proxy, no keep-alive and no chunked transfer decoding. The end of a
// body is known only from the server closing the connection; an announced
// "Content-Length: " only confirms it. Every failure is reported as an empty result (0 for
// FetchToFile); the callers word it for the user. Nothing is shown or logged here.

#include <cstdint>
#include <string>

namespace varnolt::net {

// Called on the fetching thread after every receive, the final empty one included (so the
// last call shows the complete count). url is the text the caller passed, received counts
// every byte so far (header included) and expected is the announced body length (0 while
// none has been seen). Returns non-zero to go on, 0 to stop the transfer.
using FetchProgressCallback = std::int32_t (*)(const char* url, std::uint32_t received,
                                               std::uint32_t expected, void* user);

// Sends the request and reads only the response header. Returns the untrimmed value of
// the first header line called name (case-sensitive), or the whole header block (status
// line and header lines joined by CR LF, no closing blank line) when name is empty. Empty
// on failure, for a status outside 200 to 299 and when the line is absent. Pauses 500 ms
// after each chunk while the header arrives.
std::string QueryHeader(const std::string& url, const std::string& name);

// Reads the whole response until the server closes the connection and returns the body.
// Empty on failure, for a status outside 200 to 299, for a body whose length differs from
// a non-zero announced length, for an empty body, for a body over 64 MiB, and when the
// callback stopped a transfer that an announced length does not confirm as complete.
std::string FetchBody(const std::string& url, FetchProgressCallback progress, void* user);

// Streams the body into a new file beside path and, once status and length have been
// checked, renames it over path. Returns the number of body bytes written, 0 on failure.
// A failed download leaves whatever stood at path as it was and leaves no partial file.
std::uint32_t FetchToFile(const std::string& url, const std::string& path,
                          FetchProgressCallback progress, void* user);

}  // namespace varnolt::net
