#pragma once

namespace varnolt::platform {

// Lowers the calling thread's scheduling priority one step below where it is (Linux keeps
// a nice value per thread), so that a long background run leaves the desktop responsive.
void LowerCurrentThreadPriority();

}  // namespace varnolt::platform
