#pragma once

// The fixed values of the HTTP download client, in one place.
//
// The product always talks HTTP/1.0 to port 80 and waits at most 30 s for any one send or
// receive. The limits on header size, header time and in-memory body size keep a broken or
// hostile server from exhausting memory or holding the caller forever.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnolt::net {

inline constexpr std::uint16_t kHttpPort = 80;

// Longest wait for the connection to accept data to send or to deliver received data.
inline constexpr std::chrono::milliseconds kWaitLimit{30000};

// Longest time from the end of the request to the end of the response header. A server
// that drips one byte at a time never trips the per-wait limit; this ends it.
inline constexpr std::chrono::milliseconds kHeaderTimeLimit{30000};

// The longest single sleep of any wait: a request's cancel flag and overall deadline are
// looked at at least this often, connecting and pausing included.
inline constexpr std::chrono::milliseconds kWaitSlice{100};

// Pause after each non-empty chunk while QueryHeader waits for the end of the header.
inline constexpr std::chrono::milliseconds kHeaderQueryPause{500};

// The most bytes taken from the connection by one receive.
inline constexpr std::size_t kReceiveChunkBytes = 8192;

// A response header (CR LF CR LF included) must end within this many bytes.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// FetchBody holds the body in memory; a larger body is a failure. FetchToFile streams to
// disk and is limited only by the 32-bit received count.
inline constexpr std::uint64_t kMaxBodyBytesInMemory = 64ULL * 1024 * 1024;

// Status codes that count as success, both ends included.
inline constexpr std::uint64_t kFirstSuccessStatus = 200;
inline constexpr std::uint64_t kLastSuccessStatus = 299;

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kHeaderEnd = "\r\n\r\n";
inline constexpr std::string_view kSchemePrefix = "http://";
inline constexpr std::string_view kLengthLineStart = "\r\nContent-Length: ";

// Product texts of the request.
inline constexpr std::string_view kUserAgentName = "Daradad Ozoriruzud";

}  // namespace varnolt::net
