/*
 * Creates the process's one QApplication, named from the product constants, and checks the
 * environment for a reachable desktop.
 */
#include "platform/qt/window_system.h"

#include <QApplication>
#include <cstdlib>

#include "varnolt/product.h"

namespace varnolt::platform {
namespace {

// A variable that is set but empty counts as unset.
bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DesktopAvailable() {
  return Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM");
}

WindowSystem::WindowSystem(int& argc, char** argv)
    : application_(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setApplicationName(QString::fromLatin1(kProductName));
  QApplication::setApplicationVersion(QString::fromLatin1(kVersionText));
  QApplication::setDesktopFileName(QStringLiteral("varnolt"));
}

// Defined here, where QApplication is complete, so the unique_ptr can destroy it.
WindowSystem::~WindowSystem() = default;

}  // namespace varnolt::platform
