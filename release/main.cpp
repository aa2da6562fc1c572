// varnolt-release: the maker's key generation and release signing. See release_tool.h.

#include <iostream>
#include <string>
#include <vector>

#include "release/release_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return varnolt::release::RunReleaseTool(arguments, std::cout, std::cerr);
}
