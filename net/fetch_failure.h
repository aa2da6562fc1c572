#pragma once

// Why a fetch failed. The public operations report every failure only as an empty result
// (0 for FetchToFile); the kind is kept for the internal entry points and the tests.

namespace varnolt::net {

enum class FetchFailure {
  None,
  EmptyUrl,
  EmptyPath,
  Resolve,  // the host name has no IPv4 address
  Connect,
  Send,              // socket error or wait limit while sending
  Receive,           // socket error while receiving
  Stalled,           // no data for the whole wait limit (also a server that never closes)
  HeaderTooLarge,    // no header end within the header size limit
  HeaderTooSlow,     // no header end within the header time limit
  HeaderIncomplete,  // the server closed the connection before the header ended
  NoResponse,        // the server closed without sending anything
  Status,            // status outside 200 to 299, redirects included
  HeaderLineAbsent,  // QueryHeader: the named line is not in the header
  LengthMismatch,    // body length differs from the announced non-zero length
  EmptyBody,         // an empty body cannot be told from a failure
  Stopped,           // the progress callback stopped an unconfirmed transfer
  BodyTooLarge,      // over the caller's body cap or FetchBody's in-memory limit
  CountLimit,        // more bytes than the 32-bit received count can hold
  File,              // the temporary file could not be created, written or renamed
  Cancelled,         // FetchSettings::Cancel was set
  TimedOut,          // FetchSettings::OverallLimit passed
};

}  // namespace varnolt::net
