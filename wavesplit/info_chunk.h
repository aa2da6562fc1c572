#pragma once

// The RIFF "LIST" chunk of type "INFO" that a split with tags appends to each track file
// after its audio data: the title (INAM), the track number (ITRK) and the album (IPRD).

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnolt::wavesplit {

// The whole chunk, header included; its length is even. Texts end at their first NUL
// byte, and an empty text leaves its entry out.
std::vector<std::uint8_t> InfoListChunk(std::string_view title, std::int64_t trackNumber,
                                        std::string_view album);

}  // namespace varnolt::wavesplit
