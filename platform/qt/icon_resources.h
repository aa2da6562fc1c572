#pragma once

// Icons compiled into the executable as Qt resources. An icon named "#100" (or "100")
// is found under ":/icons/100/", where each file holds the picture in one size.

#include <QIcon>
#include <string>

namespace varnolt::platform {

QIcon LoadIconResource(const std::string& name);

}  // namespace varnolt::platform
