#pragma once

// The words of zsetup's log for a failure record: the one place where a SetupFailure
// becomes text.

#include <string>

#include "setup/setup_failure.h"

namespace varnolt::setup {

// The log's text for failure, "" for none. A failed system call reads
// "cannot <doing> "<path>": <reason>".
std::string SetupFailureText(const SetupFailure& failure);

}  // namespace varnolt::setup
