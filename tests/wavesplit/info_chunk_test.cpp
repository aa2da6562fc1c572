// The LIST/INFO chunk of tagged track files, byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "wavesplit/info_chunk.h"

namespace varnolt::wavesplit {
namespace {

// Copies the bytes into a string one for one, NULs included, so a whole chunk can be compared with
// one literal.
std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Each INFO entry is a tag, a 32-bit size counting the text and its NUL, the text, and a pad byte
// when that size is odd. An empty album writes no IPRD entry.
TEST(InfoListChunk, EntriesWithTerminatorsAndPadBytes) {
  using std::string_literals::operator""s;
  const struct {
    const char* name;
    std::string title;
    std::int64_t number;
    std::string album;
    std::string chunk;
  } cases[] = {
      {"odd text gets a pad byte", "Song", 3, "Live",
       "LIST\x2a\0\0\0INFO"
       "INAM\5\0\0\0Song\0\0"
       "ITRK\2\0\0\0"
       "3\0"
       "IPRD\5\0\0\0Live\0\0"s},
      {"even text has none", "Intro", 12, "",
       "LIST\x1e\0\0\0INFO"
       "INAM\6\0\0\0Intro\0"
       "ITRK\3\0\0\0"
       "12\0\0"s},
      {"text ends at a NUL", "A\0B"s, 1, "",
       "LIST\x18\0\0\0INFO"
       "INAM\2\0\0\0A\0"
       "ITRK\2\0\0\0"
       "1\0"s},
  };
  for (const auto& c : cases) {
    const auto chunk = InfoListChunk(c.title, c.number, c.album);
    EXPECT_EQ(AsText(chunk), c.chunk) << c.name;
    EXPECT_EQ(chunk.size() % 2, 0u) << c.name;
  }
}

}  // namespace
}  // namespace varnolt::wavesplit
