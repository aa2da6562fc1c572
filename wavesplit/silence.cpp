#include "wavesplit/silence.h"

#include <algorithm>
#include <cstring>

#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
namespace {

using Word = std::uint64_t;
constexpr std::size_t kWordsPerStride = 8;  // 64 bytes: one cache line per test

Word LoadWord(const std::uint8_t* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

bool IsAllZero(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  // Audio that is not silence almost always fails on its first bytes, so test them first:
  // the first word alone, since a block of the scan rarely starts on a cache line and the
  // first stride would then wait for two of them to come from memory.
  if (size >= sizeof(Word) && LoadWord(data) != 0) {
    return false;
  }
  constexpr std::size_t kStride = kWordsPerStride * sizeof(Word);
  while (size >= kStride) {
    Word any = 0;
    for (std::size_t i = 0; i < kWordsPerStride; ++i) {
      any |= LoadWord(data + i * sizeof(Word));
    }
    if (any != 0) {
      return false;
    }
    data += kStride;
    size -= kStride;
  }
  for (; size >= sizeof(Word); data += sizeof(Word), size -= sizeof(Word)) {
    if (LoadWord(data) != 0) {
      return false;
    }
  }
  return std::all_of(data, data + size, [](std::uint8_t byte) { return byte == 0; });
}

SilencePattern::SilencePattern(std::uint32_t byteRate, std::int64_t silenceSeconds) {
  const std::int64_t silenceBytes = std::max<std::int64_t>(0, silenceSeconds) * byteRate;
  length_ = static_cast<std::size_t>(std::min<std::int64_t>(silenceBytes, kBlockSize));
}

bool SilencePattern::FoundIn(std::span<const std::uint8_t> block) const {
  if (block.empty() || length_ > block.size()) {
    return false;
  }
  if (length_ == block.size()) {
    return IsAllZero(block);
  }
  // A pattern shorter than the block (byte rates below 1024 per second): look for a long
  // enough run of zeros anywhere in it.
  std::size_t run = 0;
  for (const std::uint8_t byte : block) {
    run = byte == 0 ? run + 1 : 0;
    if (run >= length_) {
      return true;
    }
  }
  return length_ == 0;
}

}  // namespace varnolt::wavesplit
