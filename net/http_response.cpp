/*
 * Parses an HTTP/1.0 response as it arrives and judges it once reading ends. Append holds bytes in
 * the header until CR LF CR LF appears, asking LengthLineScanner after each chunk for the
 * announced length. After that it passes every later byte to the sink through ForwardBody, which
 * enforces the body limit. Judge combines the counts, the status and the announced length into one
 * verdict; numbers saturate instead of wrapping.
 */
#include "net/http_response.h"

#include <algorithm>
#include <limits>

#include "net/http_constants.h"

namespace varnolt::net {
namespace {

constexpr std::uint64_t kNumberCeiling = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kLengthCeiling = std::numeric_limits<std::uint32_t>::max();

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::uint64_t SaturatingAdd(std::uint64_t value, std::uint64_t addend) {
  return value > kNumberCeiling - addend ? kNumberCeiling : value + addend;
}

std::uint64_t AppendDigit(std::uint64_t value, char digit) {
  // Checking before the multiply keeps value * 10 from wrapping; the addition then saturates on
  // its own.
  if (value > kNumberCeiling / 10) {
    return kNumberCeiling;
  }
  return SaturatingAdd(value * 10, static_cast<std::uint64_t>(digit - '0'));
}

// A 32-bit length can never confirm more than 4 GiB; a larger announcement saturates, so
// it can never match a body either.
std::uint32_t ToLength(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kLengthCeiling));
}

}  // namespace

std::uint64_t ReadHeaderNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
    ++at;
  }
  if (at == text.size() || !IsDigit(text[at])) {
    return 0;
  }
  std::uint64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = AppendDigit(value, text[at]);
  }
  // Only the digit right after a point decides: "7.5" gives 8, "7.49" gives 7, and "7." with
  // nothing after it stays 7.
  const bool roundsUp =
      at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '5' && text[at + 1] <= '9';
  return roundsUp ? SaturatingAdd(value, 1) : value;
}

std::uint64_t ReadStatusCode(std::string_view headerBlock) {
  const std::string_view statusLine = headerBlock.substr(0, headerBlock.find(kLineEnd));
  const std::size_t firstSpace = statusLine.find(' ');
  if (firstSpace == std::string_view::npos) {
    return 0;
  }
  const std::string_view rest = statusLine.substr(firstSpace + 1);
  // Cutting at the next space keeps the reason phrase out: "HTTP/1.0 404 Not Found" reads "404".
  return ReadHeaderNumber(rest.substr(0, rest.find(' ')));
}

bool IsSuccessStatus(std::uint64_t status) {
  return status >= kFirstSuccessStatus && status <= kLastSuccessStatus;
}

std::optional<std::string> FindHeaderValue(std::string_view headerBlock, std::string_view name) {
  // Framing the block in CR LF lets the first and the last line match like any other.
  std::string framed(kLineEnd);
  framed.append(headerBlock).append(kLineEnd);
  std::string wanted(kLineEnd);
  wanted.append(name).append(": ");
  const std::size_t found = framed.find(wanted);
  if (found == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t valueStart = found + wanted.size();
  return framed.substr(valueStart, framed.find(kLineEnd, valueStart) - valueStart);
}

std::uint32_t LengthLineScanner::Scan(std::string_view text) {
  if (length_) {
    return *length_;
  }
  if (!valueStart_) {
    const std::size_t found = text.find(kLengthLineStart, lineScanFrom_);
    if (found == std::string_view::npos) {
      // A line that begins in the last bytes may still be completed by the next chunk.
      const std::size_t undecided = kLengthLineStart.size() - 1;
      // The next search resumes a few bytes before the end, so a line start split across chunks is
      // still found without rescanning the rest; max keeps the offset from moving back.
      lineScanFrom_ =
          std::max(lineScanFrom_, text.size() > undecided ? text.size() - undecided : 0);
      return 0;
    }
    valueStart_ = found + kLengthLineStart.size();
    lineEndScanFrom_ = *valueStart_;
  }
  const std::size_t lineEnd = text.find(kLineEnd, lineEndScanFrom_);
  if (lineEnd == std::string_view::npos) {
    // Backing up one byte catches a CR whose LF arrives in the next chunk.
    lineEndScanFrom_ = std::max(lineEndScanFrom_, text.empty() ? 0 : text.size() - 1);
    return 0;
  }
  length_ = ToLength(ReadHeaderNumber(text.substr(*valueStart_, lineEnd - *valueStart_)));
  return *length_;
}

ResponseReader::ResponseReader(BodySink sink, std::uint64_t maxBodyBytes)
    : sink_(std::move(sink)), maxBodyBytes_(maxBodyBytes) {}

FetchFailure ResponseReader::Append(std::string_view chunk) {
  received_ += chunk.size();
  // received_ is 64-bit, so the sum cannot wrap before this check, and the chunk is refused before
  // any of it reaches the header or the sink.
  if (received_ > kLengthCeiling) {
    return FetchFailure::CountLimit;
  }
  return headerComplete_ ? ForwardBody(chunk) : AppendToHeader(chunk);
}

FetchFailure ResponseReader::AppendToHeader(std::string_view chunk) {
  // Starting three bytes back finds a CR LF CR LF whose first bytes ended the previous chunk.
  const std::size_t searchFrom = header_.size() >= 3 ? header_.size() - 3 : 0;
  header_.append(chunk);
  const std::size_t end = header_.find(kHeaderEnd, searchFrom);
  if (end == std::string::npos) {
    if (header_.size() >= kMaxHeaderBytes) {
      return FetchFailure::HeaderTooLarge;
    }
    // The scanner sees the header text so far, so an early Content-Length line over the limit ends
    // the transfer before the header is complete.
    expected_ = lengthScanner_.Scan(header_);
    return expected_ > maxBodyBytes_ ? FetchFailure::BodyTooLarge : FetchFailure::None;
  }
  if (end + kHeaderEnd.size() > kMaxHeaderBytes) {
    return FetchFailure::HeaderTooLarge;
  }
  // Bytes past the header end that came in the same chunk are the body's first bytes, copied out
  // before resize drops them.
  const std::string bodyStart = header_.substr(end + kHeaderEnd.size());
  header_.resize(end);
  headerComplete_ = true;
  // The length line may be the last one, ended by the first half of CR LF CR LF.
  expected_ = lengthScanner_.Scan(header_ + std::string(kLineEnd));
  if (expected_ > maxBodyBytes_) {
    return FetchFailure::BodyTooLarge;  // refused before a byte of it is taken
  }
  return bodyStart.empty() ? FetchFailure::None : ForwardBody(bodyStart);
}

FetchFailure ResponseReader::ForwardBody(std::string_view bytes) {
  // bodyLength_ never exceeds maxBodyBytes_, so the subtraction cannot wrap. A chunk that would
  // cross the limit is refused whole, and the sink sees none of it.
  if (bytes.size() > maxBodyBytes_ - bodyLength_) {
    return FetchFailure::BodyTooLarge;
  }
  bodyLength_ += bytes.size();
  return sink_ ? sink_(bytes) : FetchFailure::None;
}

FetchFailure ResponseReader::Judge(ReadingEnd end) const {
  // The order sets precedence: a response with a bad status and a wrong length reports Status, not
  // LengthMismatch.
  if (received_ == 0) {
    return FetchFailure::NoResponse;
  }
  if (!headerComplete_) {
    return FetchFailure::HeaderIncomplete;
  }
  if (!IsSuccessStatus(ReadStatusCode(header_))) {
    return FetchFailure::Status;
  }
  if (expected_ != 0 && bodyLength_ != expected_) {
    return FetchFailure::LengthMismatch;
  }
  if (end == ReadingEnd::StoppedByCaller && expected_ == 0) {
    // Without a length only the server's close shows that the body is complete.
    return FetchFailure::Stopped;
  }
  if (bodyLength_ == 0) {
    return FetchFailure::EmptyBody;
  }
  return FetchFailure::None;
}

}  // namespace varnolt::net
