#pragma once

// Reading an HTTP/1.0 response as it arrives, chunk by chunk.
//
// Nothing here touches a socket: the fetch loop, the tests and the fuzzer feed the same
// reader. Everything a server sends is untrusted: the header is held in memory only up to
// kMaxHeaderBytes, the body goes straight to a sink, and numbers saturate instead of
// wrapping. The verdict does not depend on how the bytes were cut into chunks.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "net/fetch_failure.h"

namespace varnolt::net {

// The decimal number text begins with, after leading blanks and tabs, rounded half up at
// its first fractional digit ("12.5" gives 13). 0 when text does not begin with a digit.
// Saturates at the largest 64-bit value.
std::uint64_t ReadHeaderNumber(std::string_view text);

// The status of a header block: its first line split at single spaces, the second field
// read as a number ("HTTP/1.0 200 OK" gives 200; 0 when there is no such field).
std::uint64_t ReadStatusCode(std::string_view headerBlock);

bool IsSuccessStatus(std::uint64_t status);

// The value of the first header line called name (case-sensitive), from just after
// "name: " to the end of its line, untrimmed. No value when the line is absent.
std::optional<std::string> FindHeaderValue(std::string_view headerBlock, std::string_view name);

// Finds the announced body length, the first CR LF "Content-Length: " line, in a header
// that grows chunk by chunk, scanning each byte once. The value is known once the line's
// closing CR LF has arrived; until then, and when the line is absent, it is 0.
class LengthLineScanner {
 public:
  // text must begin with the text passed to the previous call (it may have lost at most
  // its last bytes when the header end was cut off).
  std::uint32_t Scan(std::string_view text);

 private:
  std::size_t lineScanFrom_ = 0;  // no line begins before this offset
  std::optional<std::size_t> valueStart_;
  std::size_t lineEndScanFrom_ = 0;
  std::optional<std::uint32_t> length_;
};

// Receives the body bytes; returns FetchFailure::None to go on or the failure that ends the
// transfer.
using BodySink = std::function<FetchFailure(std::string_view bytes)>;

// How the reading of a response ended.
enum class ReadingEnd { ServerClosed, StoppedByCaller };

class ResponseReader {
 public:
  // Without a sink the body bytes are counted and dropped. A body longer than maxBodyBytes
  // is refused (FetchFailure::BodyTooLarge) as soon as an announced length or the bytes
  // themselves show it, before the sink is handed a byte past the limit.
  explicit ResponseReader(BodySink sink = {},
                          std::uint64_t maxBodyBytes = std::numeric_limits<std::uint64_t>::max());

  // Takes the next received chunk. Returns FetchFailure::None, or the failure that ends the
  // transfer (header too large, 32-bit received count exceeded, body over its limit, or the
  // sink's failure).
  FetchFailure Append(std::string_view chunk);

  bool HeaderComplete() const { return headerComplete_; }

  // Bytes received so far, header included.
  std::uint32_t ReceivedCount() const { return static_cast<std::uint32_t>(received_); }

  // The body length of the "Content-Length: " line, 0 while none has been seen.
  std::uint32_t ExpectedLength() const { return expected_; }

  std::uint64_t BodyLength() const { return bodyLength_; }

  // The header block without its closing CR LF CR LF; everything received while the header
  // has not ended.
  const std::string& HeaderBlock() const { return header_; }

  // The verdict on the response once the reading has ended. A transfer that the caller
  // stopped counts only when an announced length confirms the body.
  FetchFailure Judge(ReadingEnd end) const;

 private:
  FetchFailure AppendToHeader(std::string_view chunk);
  FetchFailure ForwardBody(std::string_view bytes);

  BodySink sink_;
  std::uint64_t maxBodyBytes_;
  std::string header_;
  bool headerComplete_ = false;
  LengthLineScanner lengthScanner_;
  std::uint64_t received_ = 0;
  std::uint32_t expected_ = 0;
  std::uint64_t bodyLength_ = 0;
};

}  // namespace varnolt::net
