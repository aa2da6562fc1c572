#include "update/pending_setup.h"

#include "platform/process_start.h"

namespace varnolt::update {

bool LaunchPendingSetup(const PendingSetupPath& pending) {
  if (pending.Path.empty()) {
    return false;
  }
  // The file was downloaded as plain data and its digest checked; only now may it run.
  platform::MakeExecutableForOwner(pending.Path);
  return platform::StartDetachedProgram(pending.Path, pending.Lock.Descriptor());
}

}  // namespace varnolt::update
