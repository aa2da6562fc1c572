#pragma once

// Whole reads and writes through a descriptor: each goes on after an interrupted or short
// transfer until all bytes are through, the file ends or the system refuses. The file
// class reads and writes through here, and so do callers that opened a descriptor
// themselves (and checked it: its kind, its owner, its size). A failure names no path:
// the caller knows which file the descriptor stands for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/file_failure.h"

namespace varnolt::platform {

// Reads into `into` until it is full or the file ends: at offset when one is given (the
// descriptor's position stays where it is), else from the descriptor's position on. `got`
// says how many bytes were read, also when a read failed after some. Returns None or
// {Read, errno}.
[[nodiscard]] FileFailure ReadFromDescriptor(int descriptor, std::span<char> into, std::size_t& got,
                                             std::optional<std::uint64_t> offset = std::nullopt);

// Writes all of bytes: at offset when one is given (the descriptor's position stays where
// it is), else at the descriptor's position. A write the disk cannot take in full fails
// with ENOSPC. `written` says how many bytes did reach the file. Returns None or
// {Write, errno}.
[[nodiscard]] FileFailure WriteToDescriptor(int descriptor, std::string_view bytes,
                                            std::size_t& written,
                                            std::optional<std::uint64_t> offset = std::nullopt);

// WriteToDescriptor at the descriptor's position, for a writer that has no use for the
// count: it starts over, or gives up, on any failure.
[[nodiscard]] FileFailure WriteToDescriptor(int descriptor, std::string_view bytes);

// Writes all of bytes, flushes them to the disk and closes the descriptor, which is closed
// whatever fails: the last step of writing a new file whole. Returns None or the first
// failure ({Write | Sync | Close, errno}).
[[nodiscard]] FileFailure WriteSyncAndClose(int descriptor, std::string_view bytes);

}  // namespace varnolt::platform
