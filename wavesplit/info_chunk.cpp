/*
 * Builds the INFO list chunk as bytes. The "LIST" header goes in with a size of zero, then the
 * "INFO" tag and one entry for each non-empty text. The size is written over once every entry is
 * in place. All sizes are four bytes, least significant first.
 */
#include "wavesplit/info_chunk.h"

#include <string>

#include "wavesplit/wave_format.h"

namespace varnolt::wavesplit {
namespace {

void PutTag(std::vector<std::uint8_t>& out, const FourCC& tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

// Only the low 32 bits of value are written, least significant byte first.
void Put32(std::vector<std::uint8_t>& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// One entry: tag, size, the text with its terminating NUL, and a pad byte to an even length.
void PutText(std::vector<std::uint8_t>& out, const FourCC& tag, std::string_view text) {
  // When there is no NUL, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) {
    return;
  }
  PutTag(out, tag);
  // The size counts the NUL but not the pad byte. For example, "Side A" gets size 7, and its 8 + 7
  // = 15 bytes are padded to 16. The parity test below works because every entry begins at an even
  // length.
  Put32(out, text.size() + 1);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  if (out.size() % 2 != 0) {
    out.push_back(0);
  }
}

}  // namespace

std::vector<std::uint8_t> InfoListChunk(std::string_view title, std::int64_t trackNumber,
                                        std::string_view album) {
  std::vector<std::uint8_t> chunk;
  PutTag(chunk, kListTag);
  Put32(chunk, 0);  // set below
  PutTag(chunk, kInfoTag);
  PutText(chunk, kTitleTag, title);
  PutText(chunk, kTrackNumberTag, std::to_string(trackNumber));
  PutText(chunk, kAlbumTag, album);
  // The payload is everything after the LIST header: the INFO tag and each entry with its pad
  // byte. It is patched into bytes 4 to 7, least significant first, as Put32 would write it.
  const std::size_t payload = chunk.size() - kChunkHeaderSize;
  for (std::size_t i = 0; i < 4; ++i) {
    chunk[4 + i] = static_cast<std::uint8_t>(payload >> (8 * i));
  }
  return chunk;
}

}  // namespace varnolt::wavesplit
