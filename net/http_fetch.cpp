#include "net/http_fetch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "net/fetch_settings.h"
#include "net/http_request.h"
#include "net/http_response.h"
#include "net/url.h"
#include "platform/atomic_file.h"

namespace varnolt::net {
namespace {

using Clock = std::chrono::steady_clock;

// The fetch failure for a wait that ended without its data.
FetchFailure FailureOf(IoStatus status, FetchFailure otherwise) {
  switch (status) {
    case IoStatus::Cancelled:
      return FetchFailure::Cancelled;
    case IoStatus::Expired:
      return FetchFailure::TimedOut;
    default:
      return otherwise;
  }
}

struct SentRequest {
  std::optional<TcpConnection> Connection;
  FetchError Failure;
};

// Connects to the URL's host and sends the eight request lines, each in a send of its own.
// The local address for the Referer line is looked up only once the connection is open.
// A name lookup cannot be interrupted, so the bounds are looked at again after each one.
SentRequest SendGetRequest(const FetchSettings& settings, const WaitBounds& bounds,
                           const std::string& url) {
  const UrlParts parts = SplitUrl(url);
  if (const IoStatus status = bounds.Check(); status != IoStatus::Ok) {
    return {std::nullopt, FailureOf(status, FetchFailure::Connect)};
  }
  const std::optional<std::uint32_t> address = settings.Resolve(parts.Host);
  if (!address) {
    return {std::nullopt, FetchFailure::Resolve};
  }
  OpenedConnection opened =
      TcpConnection::Open(*address, settings.Port, settings.WaitLimit, bounds);
  if (opened.Status != IoStatus::Ok) {
    return {std::nullopt,
            {FailureOf(opened.Status, FetchFailure::Connect), opened.SystemError, url}};
  }
  const std::uint32_t localAddress = settings.Resolve(LocalHostName()).value_or(0);
  for (const std::string& line : BuildRequestLines(parts.Host, parts.Path, localAddress)) {
    const IoStatus sent = opened.Connection->Send(line, settings.WaitLimit);
    if (sent != IoStatus::Ok) {
      return {std::nullopt, FailureOf(sent, FetchFailure::Send)};
    }
  }
  return {std::move(opened.Connection), FetchFailure::None};
}

struct Chunk {
  std::string_view Bytes;
  bool Closed = false;  // the server closed the connection; Bytes is empty
  FetchFailure Failure = FetchFailure::None;
};

// Takes chunks of at most kReceiveChunkBytes from the connection. Every wait is bounded by
// the wait limit; while the header has not ended, also by the header time limit counted
// from the end of the request, so that a server dripping single bytes cannot hold on. The
// connection's own bounds (overall deadline, cancel flag) end any wait as well.
class ChunkReceiver {
 public:
  ChunkReceiver(TcpConnection& connection, const FetchSettings& settings)
      : connection_(connection),
        waitLimit_(settings.WaitLimit),
        headerDeadline_(Clock::now() + settings.HeaderTimeLimit) {}

  Chunk Next(bool headerComplete) {
    std::chrono::milliseconds wait = waitLimit_;
    bool headerDeadlineBinds = false;
    if (!headerComplete) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(headerDeadline_ - Clock::now());
      if (left.count() <= 0) {
        return {{}, false, FetchFailure::HeaderTooSlow};
      }
      if (left < wait) {
        wait = left;
        headerDeadlineBinds = true;
      }
    }
    const ReceiveResult result = connection_.Receive(buffer_.data(), buffer_.size(), wait);
    switch (result.Status) {
      case IoStatus::Ok:
        return {std::string_view(buffer_.data(), result.Bytes), false, FetchFailure::None};
      case IoStatus::Closed:
        return {{}, true, FetchFailure::None};
      case IoStatus::TimedOut:
        return {
            {}, false, headerDeadlineBinds ? FetchFailure::HeaderTooSlow : FetchFailure::Stalled};
      case IoStatus::Expired:
      case IoStatus::Cancelled:
      case IoStatus::Error:
        break;
    }
    return {{}, false, FailureOf(result.Status, FetchFailure::Receive)};
  }

 private:
  TcpConnection& connection_;
  std::chrono::milliseconds waitLimit_;
  Clock::time_point headerDeadline_;
  std::array<char, kReceiveChunkBytes> buffer_{};
};

// What QueryHeader returns for a header block: the whole block, or one line's value.
Fetched<std::string> InterpretHeader(const std::string& headerBlock, const std::string& name) {
  if (headerBlock.empty()) {
    return {{}, FetchFailure::NoResponse};
  }
  if (!IsSuccessStatus(ReadStatusCode(headerBlock))) {
    return {{}, FetchFailure::Status};
  }
  if (name.empty()) {
    return {headerBlock, FetchFailure::None};
  }
  std::optional<std::string> value = FindHeaderValue(headerBlock, name);
  if (!value) {
    return {{}, FetchFailure::HeaderLineAbsent};
  }
  return {std::move(*value), FetchFailure::None};
}

// No body limit beyond the operation's own.
constexpr std::uint64_t kNoBodyLimit = std::numeric_limits<std::uint64_t>::max();

// The caller's body cap, or limit when the caller set none or a larger one.
std::uint64_t BodyCap(const FetchSettings& settings, std::uint64_t limit) {
  return settings.MaxBodyBytes == 0 ? limit : std::min(settings.MaxBodyBytes, limit);
}

// Sends the request and reads the response until the server closes the connection or the
// callback stops the transfer, handing at most maxBodyBytes of body to sink. The result is
// the body length.
Fetched<std::uint64_t> TransferResponse(const FetchSettings& settings, const std::string& url,
                                        const FetchProgress& progress, std::uint64_t maxBodyBytes,
                                        BodySink sink) {
  if (url.empty()) {
    return {0, FetchFailure::EmptyUrl};
  }
  const WaitBounds bounds = WaitBounds::Starting(settings.OverallLimit, settings.Cancel);
  SentRequest request = SendGetRequest(settings, bounds, url);
  if (request.Failure != FetchFailure::None) {
    return {0, request.Failure};
  }
  ResponseReader reader(std::move(sink), maxBodyBytes);
  ChunkReceiver receiver(*request.Connection, settings);
  ReadingEnd end = ReadingEnd::ServerClosed;
  for (;;) {
    const Chunk chunk = receiver.Next(reader.HeaderComplete());
    if (chunk.Failure != FetchFailure::None) {
      return {0, chunk.Failure};
    }
    if (const FetchFailure failure = reader.Append(chunk.Bytes); failure != FetchFailure::None) {
      return {0, failure};
    }
    const bool goOn = !progress || progress(url, reader.ReceivedCount(), reader.ExpectedLength());
    if (chunk.Closed) {
      break;  // a stop on the final call comes after the body is complete
    }
    if (!goOn) {
      end = ReadingEnd::StoppedByCaller;
      break;
    }
  }
  request.Connection.reset();
  // A cancel that came with the last bytes still wins: the caller has given up on them.
  if (bounds.Cancel != nullptr && bounds.Cancel->load()) {
    return {0, FetchFailure::Cancelled};
  }
  return {reader.BodyLength(), reader.Judge(end)};
}

}  // namespace

Fetched<std::string> QueryHeaderWith(const FetchSettings& settings, const std::string& url,
                                     const std::string& name) {
  if (url.empty()) {
    return {{}, FetchFailure::EmptyUrl};
  }
  const WaitBounds bounds = WaitBounds::Starting(settings.OverallLimit, settings.Cancel);
  SentRequest request = SendGetRequest(settings, bounds, url);
  if (request.Failure != FetchFailure::None) {
    return {{}, request.Failure};
  }
  ResponseReader reader;  // body bytes that come with the header's last chunk are dropped
  ChunkReceiver receiver(*request.Connection, settings);
  while (!reader.HeaderComplete()) {
    const Chunk chunk = receiver.Next(false);
    if (chunk.Failure != FetchFailure::None) {
      return {{}, chunk.Failure};
    }
    if (chunk.Closed) {
      break;  // the header block is then whatever arrived
    }
    if (const FetchFailure failure = reader.Append(chunk.Bytes); failure != FetchFailure::None) {
      return {{}, failure};
    }
    const IoStatus paused = PauseWithin(settings.HeaderQueryPause, bounds);
    if (paused != IoStatus::Ok) {
      return {{}, FailureOf(paused, FetchFailure::Receive)};
    }
  }
  request.Connection.reset();
  if (bounds.Cancel != nullptr && bounds.Cancel->load()) {
    return {{}, FetchFailure::Cancelled};
  }
  return InterpretHeader(reader.HeaderBlock(), name);
}

Fetched<std::string> FetchBodyWith(const FetchSettings& settings, const std::string& url,
                                   const FetchProgress& progress) {
  std::string body;
  auto keepInMemory = [&body](std::string_view bytes) {
    body.append(bytes);
    return FetchFailure::None;
  };
  const Fetched<std::uint64_t> transfer = TransferResponse(
      settings, url, progress, BodyCap(settings, kMaxBodyBytesInMemory), keepInMemory);
  if (transfer.Failure != FetchFailure::None) {
    return {{}, transfer.Failure};
  }
  return {std::move(body), FetchFailure::None};
}

Fetched<std::uint32_t> FetchToFileWith(const FetchSettings& settings, const std::string& url,
                                       const std::string& path, const FetchProgress& progress) {
  if (path.empty()) {
    return {0, FetchFailure::EmptyPath};
  }
  // Streams into a new hidden file beside the target, which replaces the target only once
  // status and length have checked out: memory stays constant, a failed download leaves
  // the old file as it was, and the cap stops the writing before it is passed.
  platform::AtomicFile file;
  if (const platform::FileFailure failure = file.Create(path); failure.Failed()) {
    return {0, {FetchFailure::File, failure.SystemError, path}};
  }
  int writeError = 0;
  auto writeToFile = [&file, &writeError](std::string_view bytes) {
    writeError = file.Append(bytes).SystemError;
    return writeError == 0 ? FetchFailure::None : FetchFailure::File;
  };
  const Fetched<std::uint64_t> transfer =
      TransferResponse(settings, url, progress, BodyCap(settings, kNoBodyLimit), writeToFile);
  // The new file is removed with `file`.
  if (transfer.Failure == FetchFailure::File) {
    return {0, {FetchFailure::File, writeError, path}};
  }
  if (transfer.Failure.Failed()) {
    return {0, transfer.Failure};
  }
  if (const platform::FileFailure failure = file.Commit(); failure.Failed()) {
    return {0, {FetchFailure::File, failure.SystemError, path}};
  }
  // The received count is 32-bit, so a confirmed body always fits.
  return {static_cast<std::uint32_t>(transfer.Result), FetchFailure::None};
}

namespace {

// The public operations take a plain function and its user value; the typed hook carries
// both.
FetchProgress HookOf(FetchProgressCallback callback, void* user) {
  if (callback == nullptr) {
    return {};
  }
  return [callback, user](const std::string& url, std::uint32_t received, std::uint32_t expected) {
    return callback(url.c_str(), received, expected, user) != 0;
  };
}

}  // namespace

bool IsLocalFailure(const FetchError& failure) {
  if (failure == FetchFailure::File) {
    return true;
  }
  if (failure != FetchFailure::Connect) {
    return false;
  }
  switch (failure.SystemError) {
    case ENETUNREACH:    // no route from here: no network, or none configured
    case ENETDOWN:       // the network interface is down
    case EACCES:         // refused by this computer (a firewall, a broadcast address)
    case EPERM:          // the same
    case EADDRNOTAVAIL:  // no local address or port to connect from
    case EMFILE:         // no socket to be had
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

std::string QueryHeader(const std::string& url, const std::string& name) {
  return QueryHeaderWith(FetchSettings{}, url, name).Result;
}

std::string FetchBody(const std::string& url, FetchProgressCallback progress, void* user) {
  return FetchBodyWith(FetchSettings{}, url, HookOf(progress, user)).Result;
}

std::uint32_t FetchToFile(const std::string& url, const std::string& path,
                          FetchProgressCallback progress, void* user) {
  return FetchToFileWith(FetchSettings{}, url, path, HookOf(progress, user)).Result;
}

}  // namespace varnolt::net
