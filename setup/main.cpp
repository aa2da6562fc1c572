// zsetup: applies the update script attached to its own file. See setup/zsetup.h.

#include <csignal>

#include "platform/process_info.h"
#include "setup/zsetup.h"

namespace {

extern "C" void IgnoreFileSizeSignal(int /*signal*/) {}

}  // namespace

int main() {
  // A file-size limit must show as a failed write that the update can take back, not end
  // the program halfway. A handler rather than SIG_IGN: the program RUN starts gets the
  // default back, as an ignored signal would stay ignored across exec.
  std::signal(SIGXFSZ, IgnoreFileSizeSignal);
  return varnolt::setup::RunZsetup(varnolt::platform::ExecutablePath());
}
