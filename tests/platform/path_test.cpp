// The pieces of a path, with one meaning for a bare name, and paths as the user types them.

#include "platform/path.h"

#include <gtest/gtest.h>

namespace varnolt::platform {
namespace {

TEST(Path, FolderAndFileName) {
  const struct {
    const char* Path;
    const char* Folder;
    const char* FileName;
  } cases[] = {
      {"/rec/side.wav", "/rec", "side.wav"},
      {"rec/out/", "rec", "out"},
      {"rec//out//", "rec", "out"},
      {"/side.wav", "/", "side.wav"},
      {"//side.wav", "/", "side.wav"},
      {"/", "/", ""},
      {"side.wav", ".", "side.wav"},
      {"", ".", ""},
      {"./side.wav", ".", "side.wav"},
      {"../rec/.hidden", "../rec", ".hidden"},
      {"rec\\side.wav", ".", "rec\\side.wav"},  // "\" is a character of a name here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderOf(c.Path), c.Folder) << c.Path;
    EXPECT_EQ(FileNameOf(c.Path), c.FileName) << c.Path;
  }
}

TEST(Path, WithoutTrailingSeparators) {
  const struct {
    const char* Path;
    const char* Expected;
  } cases[] = {
      {"/rec/out/", "/rec/out"},
      {"/rec/out\\", "/rec/out"},
      {"out//\\/", "out"},
      {"/", ""},
      {"", ""},
      {"/rec/a b", "/rec/a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutTrailingSeparators(c.Path), c.Expected) << c.Path;
  }
}

}  // namespace
}  // namespace varnolt::platform
