#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace varnolt::platform {

void LowerCurrentThreadPriority() {
  // On Linux PRIO_PROCESS with a thread id addresses that one thread.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) {
    setpriority(PRIO_PROCESS, thread, nice + 1);  // best effort, as a priority hint
  }
}

}  // namespace varnolt::platform
