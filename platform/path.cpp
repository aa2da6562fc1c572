#include "platform/path.h"

namespace varnolt::platform {
namespace {

// A path typed on another system may end in its separator too.
constexpr char kPathSeparators[] = "/\\";

}  // namespace

std::string WithoutTrailingSeparators(std::string path) {
  const auto last = path.find_last_not_of(kPathSeparators);
  path.erase(last == std::string::npos ? 0 : last + 1);
  return path;
}

}  // namespace varnolt::platform
