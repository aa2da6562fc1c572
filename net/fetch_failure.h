#pragma once

// Why a fetch failed. The public operations report every failure only as an empty result
// (0 for FetchToFile); the record is kept for the internal entry points, the updater and
// the tests.

#include "platform/failure.h"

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

// The failure with the system's error (for Connect, Send, Receive and File, where the system
// gave one) and its subject: the url, or the file's path for File.
using FetchError = platform::Failure<FetchFailure>;

// Whether the failure lies with this computer rather than the server: it could not open or
// use a connection at all (no network, no route, no socket), or not write the file.
bool IsLocalFailure(const FetchError& failure);

}  // namespace varnolt::net
