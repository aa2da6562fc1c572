// varnolt: the desktop program. Command-line arguments are not used.

#include <cstdio>

#include "app/main_window.h"
#include "platform/qt/window_system.h"

int main(int argc, char** argv) {
  if (!varnolt::platform::DesktopAvailable()) {
    std::fputs("varnolt: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n", stderr);
    return 1;
  }
  const varnolt::platform::WindowSystem windowSystem(argc, argv);
  varnolt::app::RunApplication();
  return 0;
}
