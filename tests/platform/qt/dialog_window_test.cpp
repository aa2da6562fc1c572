// The Qt dialog layer, driven with real key and mouse events on the offscreen platform.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <vector>

#include "platform/qt/dialog_window.h"
#include "platform/qt/dialog_window_internal.h"
#include "platform/qt/system_dialogs.h"

namespace varnolt::platform {
namespace {

// Ids the tests use to reach MakeDialog's controls through Control, ControlText and the other
// calls.
constexpr int kEdit = 100;
constexpr int kNotes = 101;
constexpr int kCombo = 102;
constexpr int kLink = 103;
constexpr int kProgress = 104;

// One message passed to the RunModal callback: its kind and the control id it concerns.
struct Event {
  DialogMessage Message;
  int Id;
};

// Builds a fixed 200 by 100 unit dialog and adds its controls in array order, which is also the
// tab order checked below; the caller must run it with RunModal or end it with DestroyDialog.
WindowHandle MakeDialog() {
  DialogTemplate dialog;
  dialog.Caption = "Test";
  dialog.Width = 200;
  dialog.Height = 100;
  dialog.Styles = kDialogSystemMenu | kDialogCentered;
  WindowHandle window = CreateDialogWindow(dialog);
  // Each row is id, kind, text, then x, y, width and height in dialog units, then style flags.
  // kLink has kNotify so its clicks are reported, and kNoPrefix keeps its '&' literal.
  const ControlTemplate controls[] = {
      {kIdNone, ControlKind::StaticText, "&Name", 5, 5, 50, 10, kCenterVertically, ""},
      {kEdit, ControlKind::EditBox, "start", 5, 15, 100, 12, kTabStop, ""},
      {kNotes, ControlKind::EditBox, "", 5, 30, 100, 30, kMultiline | kTabStop, ""},
      {kCombo, ControlKind::ComboBox, "", 5, 62, 100, 60, kSortedList | kTabStop, ""},
      {kLink, ControlKind::StaticText, "a & b", 110, 5, 80, 10, kNotify | kNoPrefix, ""},
      {kIdOk, ControlKind::PushButton, "OK", 150, 20, 40, 14, kDefaultButton | kTabStop, ""},
      {kIdCancel, ControlKind::PushButton, "Cancel", 150, 40, 40, 14, kTabStop, ""},
      {kProgress, ControlKind::ProgressBar, "", 110, 62, 80, 8, kStyleNone, ""},
  };
  for (const auto& control : controls) {
    AddControl(window, control);
  }
  return window;
}

// Runs the dialog modally; script runs inside its loop and must close it.
std::vector<Event> RunScripted(WindowHandle window, const std::function<void()>& script) {
  std::vector<Event> events;
  // A zero-delay single shot runs only once RunModal's loop below is processing events. The window
  // is activated first because key clicks go to the focus widget.
  QTimer::singleShot(0, [window, script] {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    script();
  });
  // RunModal blocks until the dialog closes, recording every message, Initialize and Close
  // included, in arrival order.
  RunModal(window, [&events](WindowHandle, DialogMessage message, int id, int) {
    events.push_back({message, id});
  });
  return events;
}

// Runs answer on the next modal widget once it shows (a message box).
void AnswerNextModal(const std::function<void(QWidget*)>& answer) {
  // RunModal-style calls such as ShowMessageBox block, so the answer is polled every 5 ms from a
  // timer started beforehand; the timer stops and deletes itself so the answer runs once.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    QWidget* modal = QApplication::activeModalWidget();
    // The modal widget can exist before it is shown; keep polling until it is visible.
    if (modal == nullptr || !modal->isVisible()) {
      return;
    }
    poll->stop();
    poll->deleteLater();
    answer(modal);
  });
  poll->start(5);
}

}  // namespace

class DialogWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void DialogUnitsKeepTheLayoutsProportions() {
    WindowHandle window = MakeDialog();
    const QWidget* ok = window->Control(kIdOk);
    // 150 of 200 units across, 20 of 100 units down.
    QVERIFY(qAbs(ok->x() * 200.0 / window->width() - 150) < 2);
    QVERIFY(qAbs(ok->y() * 100.0 / window->height() - 20) < 2);
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());  // not resizable
    DestroyDialog(window);
  }

  void MessagesArriveInOrderAndCloseOnlyOnce() {
    WindowHandle window = MakeDialog();
    const auto events = RunScripted(window, [window] {
      QTest::mouseClick(window->Control(kIdOk), Qt::LeftButton);
      QTest::mouseClick(window->Control(kLink), Qt::LeftButton);
      CloseDialog(window, 7);
      CloseDialog(window, 8);
    });
    // Initialize, Command for OK, Command for the link, then one Close. No Close comes between the
    // Commands, so clicking OK only reports it, and the second CloseDialog adds nothing.
    QCOMPARE(events.size(), std::size_t{4});
    QCOMPARE(events[0].Message, DialogMessage::Initialize);
    QCOMPARE(events[1].Message, DialogMessage::Command);
    QCOMPARE(events[1].Id, kIdOk);
    QCOMPARE(events[2].Id, kLink);
    QCOMPARE(events[3].Message, DialogMessage::Close);
  }

  void EnterClicksTheDefaultButtonButMakesANewLineInAMultilineBox() {
    WindowHandle window = MakeDialog();
    std::string notes;
    const auto events = RunScripted(window, [window, &notes] {
      FocusControl(window, kNotes);
      QTest::keyClicks(QApplication::focusWidget(), "one");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QTest::keyClicks(QApplication::focusWidget(), "two");
      notes = ControlText(window, kNotes);
      FocusControl(window, kEdit);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      CloseDialog(window, 0);
    });
    // Enter in the multiline box inserted a break, and the text comes back with CR LF.
    QCOMPARE(notes, std::string("one\r\ntwo"));
    // Initialize, then Command kIdOk from Enter in the single-line box, then Close.
    QCOMPARE(events.size(), std::size_t{3});
    QCOMPARE(events[1].Id, kIdOk);
  }

  void EscIsTheCancelButtonsClickAndTheCloseBoxCloses() {
    WindowHandle window = MakeDialog();
    int ownClicks = 0;
    SetClickHandler(window, kIdCancel, [&ownClicks](WindowHandle) { ++ownClicks; });
    const auto events = RunScripted(window, [window] {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      window->close();  // what the title-bar close box does
    });
    // Esc ran the Cancel button's own handler once.
    QCOMPARE(ownClicks, 1);
    // Only Initialize and Close arrive: the Esc click went to the handler and was not reported as
    // a Command.
    QCOMPARE(events.size(), std::size_t{2});
    QCOMPARE(events[1].Message, DialogMessage::Close);
  }

  void MnemonicMovesFocusAndTabFollowsCreationOrder() {
    WindowHandle window = MakeDialog();
    std::vector<QWidget*> order;
    std::vector<QWidget*> controls;
    const std::vector<int> expected = {kEdit, kNotes, kCombo, kIdOk, kIdCancel};
    RunScripted(window, [window, &order, &controls, &expected] {
      for (const int id : expected) {
        controls.push_back(window->Control(id));
      }
      // Focus starts on Cancel so that Alt+N has to move it.
      FocusControl(window, kIdCancel);
      // Alt+N, from the label "&Name", lands on kEdit, the control created after the label.
      QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
      order.push_back(QApplication::focusWidget());
      // Four tabs must visit Notes, Combo, OK and Cancel; kLink and the progress bar, created
      // without kTabStop, are left out.
      for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
      }
      CloseDialog(window, 0);
    });
    // The dialog is gone now: compare the pointers only.
    QCOMPARE(order.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Focus may sit on a child widget inside the control rather than on the control itself.
      QVERIFY2(order[i] == controls[i] || order[i]->parentWidget() == controls[i],
               qPrintable(QString("tab stop %1").arg(i)));
    }
  }

  void SortedListsSortAddedEntriesButNotInsertedOnesAndKeepTheEditText() {
    WindowHandle window = MakeDialog();
    // The edit text is set before any entry is added and must survive the additions.
    SetControlText(window, kCombo, "typed");
    for (const char* entry : {"beta", "Alpha", "gamma", "alpha"}) {
      AddListEntry(window, kCombo, entry);
    }
    // An inserted entry keeps its index 0 even in a sorted list.
    InsertListEntry(window, kCombo, 0, "zulu");
    std::vector<std::string> entries;
    for (int i = 0; i < ListEntryCount(window, kCombo); ++i) {
      entries.push_back(ListEntry(window, kCombo, i));
    }
    // "Alpha" and "alpha" compare equal when case is ignored and keep the order they were added
    // in.
    const std::vector<std::string> expected = {"zulu", "Alpha", "alpha", "beta", "gamma"};
    QCOMPARE(entries, expected);
    QCOMPARE(ControlText(window, kCombo), std::string("typed"));
    // Setting the edit text selects nothing.
    QCOMPARE(SelectedListIndex(window, kCombo), -1);
    // "BET" matches "beta" as a prefix without regard to case; the match is selected and its text
    // fills the edit part.
    QCOMPARE(SelectListEntryStartingWith(window, kCombo, "BET"), 3);
    QCOMPARE(ControlText(window, kCombo), std::string("beta"));
    // No match returns -1 and leaves the earlier selection at 3.
    QCOMPARE(SelectListEntryStartingWith(window, kCombo, "omega"), -1);
    QCOMPARE(SelectedListIndex(window, kCombo), 3);
    DestroyDialog(window);
  }

  void TextsCrossWithCrLfAndNoPrefixShowsTheAmpersand() {
    WindowHandle window = MakeDialog();
    SetControlText(window, kNotes, "a\r\n\r\nc\r\n");
    // Three breaks make four blocks: "a", "", "c" and an empty last one; the text reads back with
    // CR LF.
    QCOMPARE(static_cast<QPlainTextEdit*>(window->Control(kNotes))->blockCount(), 4);
    QCOMPARE(ControlText(window, kNotes), std::string("a\r\n\r\nc\r\n"));
    QCOMPARE(static_cast<QLabel*>(window->Control(kLink))->text(), QString("a & b"));
    LimitTextLength(window, kEdit, 2);
    // LimitTextLength becomes the line edit's maximum length.
    QCOMPARE(static_cast<QLineEdit*>(window->Control(kEdit))->maxLength(), 2);
    DestroyDialog(window);
  }

  // A guard that refuses keeps the dialog open whichever way it is closed; the close
  // that it lets through is the one Close message.
  void CloseGuardKeepsTheDialogUntilItAgrees() {
    WindowHandle window = MakeDialog();
    bool mayClose = false;
    int asked = 0;
    // The guard counts each time it is asked and answers with the current mayClose.
    SetCloseGuard(window, [&](WindowHandle) {
      ++asked;
      return mayClose;
    });
    bool openAfterRefusals = false;
    const auto events = RunScripted(window, [&] {
      window->close();  // the title-bar close box
      CloseDialog(window, 3);
      // Checked inside the run, after two refused closes, while the modal loop is still active.
      openAfterRefusals = window->isVisible();
      mayClose = true;
      CloseDialog(window, 4);
    });
    QVERIFY(openAfterRefusals);
    // Asked once for the close box, once for CloseDialog 3 and once for CloseDialog 4; only the
    // last close is reported.
    QCOMPARE(asked, 3);
    QCOMPARE(events.size(), std::size_t{2});
    QCOMPARE(events[1].Message, DialogMessage::Close);
  }

  void ProgressBarTakesItsRangeAndPositionAndControlsShowAndHide() {
    WindowHandle window = MakeDialog();
    auto* bar = qobject_cast<QProgressBar*>(window->Control(kProgress));
    QVERIFY(bar != nullptr);
    SetProgressRange(window, kProgress, 0, 250);
    SetProgressPosition(window, kProgress, 100);
    // kEdit is not a progress bar, so the bar keeps position 100.
    SetProgressPosition(window, kEdit, 7);  // no progress bar: nothing happens
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 250);
    QCOMPARE(bar->value(), 100);
    bool hidden = false;
    bool shownAgain = false;
    // Visibility is checked while the dialog is shown modally, so isVisible reflects ShowControl
    // alone.
    RunScripted(window, [&] {
      ShowControl(window, kProgress, false);
      hidden = !bar->isVisible();
      ShowControl(window, kProgress, true);
      shownAgain = bar->isVisible();
      CloseDialog(window, 0);
    });
    QVERIFY(hidden);
    QVERIFY(shownAgain);
  }

  void AnUnknownControlIdIsReportedNotIgnored() {
#ifdef QT_NO_DEBUG
    WindowHandle window = MakeDialog();
    // The test fails unless this exact warning is emitted.
    QTest::ignoreMessage(QtWarningMsg, "DialogWindow: no control with id 999");
    EnableControl(window, 999, false);
    QTest::ignoreMessage(QtWarningMsg, "DialogWindow: no control with id 998");
    // An unknown id also yields an empty text.
    QCOMPARE(ControlText(window, 998), std::string());
    DestroyDialog(window);
#else
    QSKIP("debug builds stop at an unknown control id");
#endif
  }

  // Each row gives the key to press and the result ShowMessageBox must return for it.
  void MessageBoxWithOkAndCancel_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter is OK") << int{Qt::Key_Return} << kIdOk;
    QTest::newRow("Esc is Cancel") << int{Qt::Key_Escape} << kIdCancel;
  }

  void MessageBoxWithOkAndCancel() {
    QFETCH(int, key);
    QFETCH(int, result);
    QString caption;
    QString text;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Set up before ShowMessageBox, which blocks until the box closes; the answer records the
    // box's title, text, button count and icon, then presses the row's key.
    AnswerNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box != nullptr);
      caption = box->windowTitle();
      text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      icon = box->icon();
      QTest::keyClick(box, static_cast<Qt::Key>(key));
    });
    // kMessageOkCancel must give two buttons and kMessageIconQuestion the Question icon; Enter
    // returns kIdOk and Esc kIdCancel.
    QCOMPARE(ShowMessageBox(nullptr, "Download the update now?", "Update",
                            kMessageOkCancel | kMessageIconQuestion),
             result);
    QCOMPARE(caption, QString("Update"));
    QCOMPARE(text, QString("Download the update now?"));
    QCOMPARE(buttons, 2);
    QCOMPARE(icon, QMessageBox::Question);
  }
};

}  // namespace varnolt::platform

// Creates the application and runs each private slot as a test, with MessageBoxWithOkAndCancel fed
// one row at a time from its _data slot.
QTEST_MAIN(varnolt::platform::DialogWindowTest)
#include "dialog_window_test.moc"
