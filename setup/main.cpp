// zsetup: applies the update script attached to its own file. See setup/zsetup.h.

#include <csignal>

#include "platform/process_info.h"
#include "setup/zsetup.h"

int main() {
  // A file-size limit must show as a failed write that the update can take back, not end
  // the program halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  return varnolt::setup::RunZsetup(varnolt::platform::ExecutablePath());
}
