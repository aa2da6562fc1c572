#include "platform/qt/system_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include "platform/qt/dialog_window_internal.h"

namespace varnolt::platform {
namespace {

constexpr std::uint32_t kButtonMask = 0x0F;
constexpr std::uint32_t kIconMask = 0xF0;

std::function<void(int, int)>& BeepObserver() {
  static std::function<void(int, int)> observer;
  return observer;
}

QMessageBox::Icon IconFor(std::uint32_t style) {
  switch (style & kIconMask) {
    case kMessageIconError:
      return QMessageBox::Critical;
    case kMessageIconQuestion:
      return QMessageBox::Question;
    case kMessageIconWarning:
      return QMessageBox::Warning;
    case kMessageIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// Without a desktop (the offscreen platform of the tests) Qt's own dialogs are used, so
// they can be driven like any other window.
QFileDialog::Options DialogOptions() {
  QFileDialog::Options options;
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    options |= QFileDialog::DontUseNativeDialog;
  }
  return options;
}

// "Wave Files (*.wav)|*.wav" becomes the name filter "Wave Files (*.wav)"; a name that
// does not show its patterns gets them appended, as Qt reads them from the parentheses.
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString shown = QStringLiteral("(") + patterns + QStringLiteral(")");
    filters << (parts[i].endsWith(shown) ? parts[i] : parts[i] + QLatin1Char(' ') + shown);
  }
  return filters;
}

// Where the open-file dialog starts, and the name it shows.
struct StartPlace {
  QString Folder;
  QString Name;
};

// The initial folder (the current one when none is given), unless the proposed file holds
// a path: then, as in the classic open-file dialog, the folder of that file when it exists
// (a relative path counts from the initial folder). The name field shows the file's name.
StartPlace OpenFileStart(const OpenFileRequest& request) {
  const QString initial = request.InitialFolder.empty()
                              ? QDir::currentPath()
                              : QString::fromStdString(request.InitialFolder);
  const QString proposed = QString::fromStdString(request.ProposedFile);
  if (!proposed.contains(QLatin1Char('/'))) {
    return {initial, proposed};
  }
  const QFileInfo file(QDir(initial), proposed);
  return {file.absoluteDir().exists() ? file.absolutePath() : initial, file.fileName()};
}

}  // namespace

int ShowMessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                   std::uint32_t style) {
  QMessageBox box(IconFor(style), QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, owner);
  switch (style & kButtonMask) {
    case kMessageOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return kIdOk;
    default:
      return kIdCancel;
  }
}

void Beep(int frequencyHz, int durationMs) {
  if (BeepObserver()) {
    BeepObserver()(frequencyHz, durationMs);
    return;
  }
  QApplication::beep();
}

void ObserveBeeps(std::function<void(int, int)> observer) {
  BeepObserver() = std::move(observer);
}

std::optional<std::string> RunOpenFileDialog(WindowHandle owner, const OpenFileRequest& request) {
  QFileDialog dialog(owner, QString::fromStdString(request.Caption));
  dialog.setOptions(DialogOptions());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters(request.Filter));
  dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExtension));
  const StartPlace start = OpenFileStart(request);
  dialog.setDirectory(start.Folder);
  if (!start.Name.isEmpty()) {
    dialog.selectFile(start.Name);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
}

std::string RunFolderBrowser(WindowHandle owner, const std::string& caption,
                             const std::string& title, const std::string& startFolder) {
  QFileDialog dialog(owner, QString::fromStdString(caption.empty() ? title : caption));
  dialog.setOptions(DialogOptions() | QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  if (!startFolder.empty()) {
    dialog.setDirectory(QString::fromStdString(startFolder));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return {};
  }
  const QString chosen = dialog.selectedFiles().first();
  return QFileInfo(chosen).isDir() ? chosen.toStdString() : std::string();
}

bool OpenWebAddress(const std::string& address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace varnolt::platform
