#pragma once

// Path texts as the user types them.

#include <string>

namespace varnolt::platform {

// The path without every "/" and "\" at its end: "out/" and "out\\" become "out", and the
// root folder "/" becomes "".
std::string WithoutTrailingSeparators(std::string path);

}  // namespace varnolt::platform
