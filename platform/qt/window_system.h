#pragma once

// The desktop connection of the program: one per process, made before any window.

#include <memory>

class QApplication;

namespace varnolt::platform {

// True when a desktop can be reached: a display is named, or Qt is told which platform
// to use (such as the offscreen one of the tests).
bool DesktopAvailable();

class WindowSystem {
 public:
  WindowSystem(int& argc, char** argv);
  ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

 private:
  std::unique_ptr<QApplication> application_;
};

}  // namespace varnolt::platform
