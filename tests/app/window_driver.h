#pragma once

// Drives the real main window and its dialogs from a Qt test, with real key and mouse
// events, the way a user would: modal dialogs are answered by finding the active modal
// widget once it shows.

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/main_window_ids.h"
#include "app/settings_file.h"
#include "platform/qt/dialog_window_internal.h"
#include "platform/qt/system_dialogs.h"

namespace varnolt::app::testing {

using DialogAnswer = std::function<void(QWidget* dialog)>;

// Answers modal dialogs in the order they open, each with the next queued answer.
class DialogAnswerer {
 public:
  static DialogAnswerer& Instance() {
    static DialogAnswerer answerer;
    return answerer;
  }

  void Queue(DialogAnswer answer) {
    answers_.push_back(std::move(answer));
    if (!timer_.isActive()) {
      timer_.start(5);
    }
  }

  bool AllAnswered() const { return answers_.empty(); }
  void Clear() { answers_.clear(); }

  // Windows that are not to be answered (the main window).
  QPointer<QWidget> Ignored;

 private:
  DialogAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  }

  void Poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (answers_.empty()) {
      timer_.stop();
      return;
    }
    if (dialog == nullptr || dialog == Ignored || dialog == last_ || !dialog->isVisible()) {
      return;
    }
    last_ = dialog;
    DialogAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog)) {
      QTest::qFail("a dialog could not be activated", __FILE__, __LINE__);
    }
    const QPointer<QWidget> alive(dialog);
    answer(dialog);
    // An answer that failed half-way must not leave the test waiting on an open dialog.
    if (QTest::currentTestFailed() && alive && alive->isVisible()) {
      alive->close();
    }
  }

  QTimer timer_;
  std::deque<DialogAnswer> answers_;
  QPointer<QWidget> last_;
};

inline void WhenDialogOpens(DialogAnswer answer) {
  DialogAnswerer::Instance().Queue(std::move(answer));
}

// The widget of a control, or nullptr when the window has none of this id (tests check
// that some pages lack a control).
inline QWidget* Control(platform::WindowHandle window, int id) {
  return window->FindControl(id);
}

inline QWidget* Control(platform::WindowHandle window, ControlId control) {
  return window->FindControl(Id(control));
}

// The control's text; "" while the window has no control of this id (a test may wait for a
// page that adds it).
inline QString ControlString(platform::WindowHandle window, int id) {
  if (window->FindControl(id) == nullptr) {
    return {};
  }
  return QString::fromStdString(platform::ControlText(window, id));
}

inline QString ControlString(platform::WindowHandle window, ControlId control) {
  return ControlString(window, Id(control));
}

// Makes the window active again, as the desktop does when a dialog over it closes.
inline void Activate(QWidget* window) {
  if (QApplication::activeWindow() != window) {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
  }
}

// Moves the keyboard focus to the control, its window active.
inline void Focus(platform::WindowHandle window, ControlId control) {
  Activate(window);
  platform::FocusControl(window, Id(control));
}

inline void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

inline void Click(platform::WindowHandle window, int id) {
  QTest::mouseClick(Control(window, id), Qt::LeftButton);
}

inline void Click(platform::WindowHandle window, ControlId control) {
  Click(window, Id(control));
}

// Types the answer into an input box (replacing the proposed text) and presses Enter.
inline DialogAnswer TypeAnswer(const QString& answer, QString* proposed = nullptr,
                               QString* title = nullptr) {
  return [=](QWidget* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>();
    QVERIFY(edit != nullptr);
    if (proposed != nullptr) {
      *proposed = edit->text();
    }
    if (title != nullptr) {
      *title = dialog->windowTitle();
    }
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, answer);
    QTest::keyClick(edit, Qt::Key_Return);
  };
}

inline DialogAnswer PressEscape() {
  return [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
}

// Records a message box's caption and text and presses Enter on it.
inline DialogAnswer ReadMessageBox(QString* caption, QString* text,
                                   QMessageBox::Icon* icon = nullptr) {
  return [=](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    QVERIFY(box != nullptr);
    *caption = box->windowTitle();
    *text = box->text();
    if (icon != nullptr) {
      *icon = box->icon();
    }
    QTest::keyClick(box, Qt::Key_Return);
  };
}

// Types a path into Qt's file dialog and presses Enter.
inline DialogAnswer ChoosePath(const QString& path) {
  return [=](QWidget* dialog) {
    auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(fileDialog != nullptr);
    auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
  };
}

// The main window RunMainWindow is running, for the scripts.
inline MainWindow*& CurrentMainWindow() {
  static MainWindow* current = nullptr;
  return current;
}

inline const wavesplit::SplitJob& CurrentJob() {
  return CurrentMainWindow()->Job();
}

inline const wavesplit::RunControl& CurrentRunFlags() {
  return CurrentMainWindow()->RunFlags();
}

// Builds the main window from the current settings file and runs it; script runs inside
// its modal loop. A window the script leaves open is closed with Exit afterwards. The
// window object is returned, its dialog gone, for what a test checks after the close.
// initialInput is a file named on the command line, handed over as the program does.
inline std::unique_ptr<MainWindow> RunMainWindow(
    const std::function<void(platform::WindowHandle)>& script,
    const std::optional<std::string>& initialInput = std::nullopt) {
  auto main = std::make_unique<MainWindow>();
  if (initialInput) {
    main->UseInputFile(*initialInput);
  }
  CurrentMainWindow() = main.get();
  const platform::WindowHandle window = main->Window();
  DialogAnswerer::Instance().Ignored = window;
  QTimer::singleShot(0, [window, script] {
    QPointer<QWidget> alive(window);
    Focus(window, ControlId::InputFile);
    script(window);
    if (alive) {
      platform::CloseDialog(window, 0);
    }
  });
  main->Exec();
  return main;
}

}  // namespace varnolt::app::testing
