/*
 * Fills a caller's buffer from the descriptor's current position, looping over short and
 * interrupted reads; a failed read stops the loop, but the bytes already read are still returned.
 */
#include "platform/descriptor_read.h"

#include <unistd.h>

#include <cerrno>

namespace varnolt::platform {

std::size_t ReadFromDescriptor(int descriptor, std::span<char> into, int& error) {
  error = 0;
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t count = ::read(descriptor, into.data() + got, into.size() - got);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      error = errno;
      break;
    }
    if (count == 0) {
      break;
    }
    got += static_cast<std::size_t>(count);
  }
  return got;
}

}  // namespace varnolt::platform
