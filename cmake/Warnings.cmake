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

# GCC 12 reports false overlaps and overflows inside std::string and std::vector once it
# inlines them at -O2 and above (GCC bugs 105651, 106199, 107852); these three warnings
# stay on for every other compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(varnolt_warnings INTERFACE
    -Wno-restrict -Wno-stringop-overflow -Wno-array-bounds)
endif()
