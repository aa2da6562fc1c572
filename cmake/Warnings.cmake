# One interface target carries the warning list; every target of the project links it.
# VARNOLT_WERROR turns the warnings into errors (CI sets it through the presets).
add_library(varnolt_warnings INTERFACE)
target_compile_options(varnolt_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(VARNOLT_WERROR)
  target_compile_options(varnolt_warnings INTERFACE -Werror)
endif()
