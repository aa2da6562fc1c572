#pragma once

// Why a fetch failed. The public operations report every failure only as an empty result
// (0 for FetchToFile); the kind is kept for the internal entry points and the tests.

namespace varnolt::net {

enum class FetchFailure {
  kNone,
  kEmptyUrl,
  kEmptyPath,
  kResolve,  // the host name has no IPv4 address
  kConnect,
  kSend,              // socket error or wait limit while sending
  kReceive,           // socket error while receiving
  kStalled,           // no data for the whole wait limit (also a server that never closes)
  kHeaderTooLarge,    // no header end within the header size limit
  kHeaderTooSlow,     // no header end within the header time limit
  kHeaderIncomplete,  // the server closed the connection before the header ended
  kNoResponse,        // the server closed without sending anything
  kStatus,            // status outside 200 to 299, redirects included
  kHeaderLineAbsent,  // QueryHeader: the named line is not in the header
  kLengthMismatch,    // body length differs from the announced non-zero length
  kEmptyBody,         // an empty body cannot be told from a failure
  kStopped,           // the progress callback stopped an unconfirmed transfer
  kBodyTooLarge,      // FetchBody's in-memory limit
  kCountLimit,        // more bytes than the 32-bit received count can hold
  kFile,              // the temporary file could not be created, written or renamed
};

}  // namespace varnolt::net
