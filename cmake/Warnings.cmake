# One interface target carries the warning list; every target of the project links it.
# VARNOLT_WERROR turns the warnings into errors (CI sets it through the presets).
add_library(varnolt_warnings INTERFACE)
target_compile_options(varnolt_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(VARNOLT_WERROR)
  target_compile_options(varnolt_warnings INTERFACE -Werror)
endif()

# GCC 12 reports false -Wrestrict overlaps inside std::string at -O2 and above (GCC bug
# 105651); the warning stays on for every other compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(varnolt_warnings INTERFACE -Wno-restrict)
endif()
