/*
 * Loads an icon from the resource folder its name gives, one file per size, with a leading '#'
 * dropped.
 */
#include "platform/qt/icon_resources.h"

#include <QDir>

namespace varnolt::platform {

QIcon LoadIconResource(const std::string& name) {
  QString folder = QString::fromStdString(name);
  if (folder.startsWith(QLatin1Char('#'))) {
    folder.remove(0, 1);
  }
  QIcon icon;
  // A name that is only '#', or empty, yields a null icon.
  if (folder.isEmpty()) {
    return icon;
  }
  const QDir sizes(QStringLiteral(":/icons/") + folder);
  for (const QString& file : sizes.entryList(QDir::Files, QDir::Name)) {
    icon.addFile(sizes.filePath(file));
  }
  return icon;
}

}  // namespace varnolt::platform
