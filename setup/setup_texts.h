#pragma once

// The words of zsetup's log for a failure record: the one place where a SetupFailure, or
// a problem of the update script, becomes text.

#include <string>

#include "setup/setup_failure.h"
#include "update_script/update_script.h"

namespace varnolt::setup {

// The log's text for failure, "" for none. A failed system call reads
// "cannot <doing> "<path>": <reason>".
std::string SetupFailureText(const SetupFailure& failure);

// The log's text for why a file carries no script or a script line is no command, "" for
// none.
std::string ScriptFailureText(const update_script::ScriptFailure& failure);

}  // namespace varnolt::setup
