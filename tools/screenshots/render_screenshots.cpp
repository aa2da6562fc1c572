// Renders the main window, the first seconds prompt and the About box to PNG files, using
// the program's own code. tools/screenshots.sh runs it on Qt's offscreen platform.
//
// Usage: varnolt_screenshots OUTPUT_FOLDER

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <functional>

#include "app/main_window.h"
#include "app/settings_file.h"
#include "app/standard_dialogs.h"
#include "platform/qt/dialog_window_internal.h"
#include "platform/qt/window_system.h"
#include "varnolt/product.h"

namespace {

constexpr char kExampleSettings[] =
    "[Settings]\n"
    "LastWave=/home/ada/recordings/concert-side-a.wav\n"
    "LastFolder=/home/ada/recordings/tracks\n"
    "LastSeconds=\n"
    "[InputFiles]\n"
    "1=/home/ada/recordings/concert-side-a.wav\n"
    "[OutputFolders]\n"
    "1=/home/ada/recordings/tracks\n"
    "[OutputFiles]\n"
    "1=Opening\n"
    "2=Second song\n"
    "3=Encore\n";

bool Save(QWidget* widget, const QDir& folder, const char* name) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  const bool saved = widget->grab().save(path, "PNG");
  std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

// Grabs the next modal dialog once it is shown, then closes it with Esc's command.
void GrabNextDialog(QWidget* mainWindow, const QDir& folder, const char* name, bool& saved) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [=, &saved] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || dialog == mainWindow || !dialog->isVisible()) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    saved = Save(dialog, folder, name) && saved;
    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
  });
  timer->start(20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: varnolt_screenshots OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  const varnolt::platform::WindowSystem windowSystem(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir settingsFolder;
  const std::string settings = settingsFolder.filePath(QStringLiteral("Varnolt.ini")).toStdString();
  std::ofstream(settings, std::ios::binary) << kExampleSettings;
  varnolt::app::UseSettingsFile(settings);

  bool saved = true;
  varnolt::app::MainWindow mainWindow;
  const varnolt::platform::WindowHandle window = mainWindow.Window();
  QTimer::singleShot(100, [&] {
    saved = Save(window, folder, "main-window.png") && saved;
    GrabNextDialog(window, folder, "seconds-prompt.png", saved);
    varnolt::app::ShowInputBox(window, varnolt::app::kSilencePrompt, varnolt::kProductName, "3", 2);
    GrabNextDialog(window, folder, "about-box.png", saved);
    varnolt::app::ShowAboutBox(window, varnolt::kProductName, varnolt::kVersionText,
                               varnolt::app::kDescription, varnolt::app::kOwnershipNotice, "#100");
    varnolt::platform::CloseDialog(window, 0);
  });
  mainWindow.Exec();
  return saved ? 0 : 1;
}
