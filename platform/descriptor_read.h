#pragma once

// Reading a small file whole through a descriptor the caller opened (and checked: its
// kind, its owner, its size), for files that are read once and at once.

#include <cstddef>
#include <span>

namespace varnolt::platform {

// Reads from descriptor into `into` until the end of the file or until `into` is full,
// reading again after an interrupted read. Returns how many bytes were read; error is the
// system's error of a failed read, 0 when the end of the file or of `into` was reached.
std::size_t ReadFromDescriptor(int descriptor, std::span<char> into, int& error);

}  // namespace varnolt::platform
