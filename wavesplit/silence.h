#pragma once

// Digital silence: a run of zero bytes at least as long as the silence pattern, inside one
// block. No level, threshold or sample value is looked at.

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnolt::wavesplit {

// True when every byte is zero. Works a machine word at a time.
bool IsAllZero(std::span<const std::uint8_t> bytes);

class SilencePattern {
 public:
  SilencePattern() = default;
  // The pattern is ByteRate × SilenceSeconds zero bytes, but never longer than one block:
  // for every ordinary byte rate a block is silence only when all its bytes are zero.
  SilencePattern(std::uint32_t byteRate, std::int64_t silenceSeconds);

  std::size_t Length() const { return length_; }

  // True when the block holds a run of at least Length() zero bytes. An empty block holds
  // nothing; an empty pattern (byte rate 0) occurs in every other block.
  bool FoundIn(std::span<const std::uint8_t> block) const;

 private:
  std::size_t length_ = 0;
};

}  // namespace varnolt::wavesplit
