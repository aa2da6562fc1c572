// The main window: layout, keyboard, the seconds prompts, the input check, browsing, the
// file named on the command line, drag and drop, and whole runs on generated WAV files.

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/command_dialogs.h"
#include "platform/profile_file.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/wav_builder.h"
#include "window_driver.h"

namespace varnolt::app {
namespace {

using testing::ChoosePath;
using testing::Click;
using testing::Control;
using testing::ControlString;
using testing::CurrentJob;
using testing::CurrentRunFlags;
using testing::PressEscape;
using testing::ReadMessageBox;
using testing::RunMainWindow;
using testing::TypeAnswer;
using testing::WhenDialogOpens;

constexpr int kRunTimeoutMs = 20000;

// Holds each run of the window at its start until action has run on the window's thread,
// as a user who presses a button at once would on a long recording: the run's first report
// (its progress before the first block) waits for its handling, in this test only. The
// window shows a run as running from the moment it starts it.
class AtRunStart {
 public:
  AtRunStart(platform::WindowHandle window, std::function<void()> action)
      : started_(QObject::connect(
            &testing::CurrentMainWindow()->Worker(), &RunWorker::StatusShown, window,
            [this, action = std::move(action)](const std::string&) {
              if (!inRun_) {
                inRun_ = true;
                action();
              }
            },
            Qt::BlockingQueuedConnection)),
        finished_(QObject::connect(&testing::CurrentMainWindow()->Worker(), &RunWorker::Finished,
                                   window, [this] { inRun_ = false; })) {}
  ~AtRunStart() {
    QObject::disconnect(started_);
    QObject::disconnect(finished_);
  }
  AtRunStart(const AtRunStart&) = delete;
  AtRunStart& operator=(const AtRunStart&) = delete;

 private:
  bool inRun_ = false;  // read and written on the window's thread only
  QMetaObject::Connection started_;
  QMetaObject::Connection finished_;
};

// Three tracks of three seconds between two silences of four, at 16000 bytes a second.
void WriteThreeTrackWave(const std::string& path) {
  varnolt::testing::WavBuilder()
      .ToneSeconds(3)
      .SilenceSeconds(4)
      .ToneSeconds(3)
      .SilenceSeconds(4)
      .ToneSeconds(3)
      .WriteTo(path);
}

std::vector<std::string> WaveFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) {
    return names;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Starts the command with the two answers and waits until the run has ended and the
// window has shown the worker's last status texts (they all come before its end).
void RunWith(platform::WindowHandle window, ControlId command, const char* silence,
             const char* minimum) {
  WhenDialogOpens(TypeAnswer(silence));
  WhenDialogOpens(TypeAnswer(minimum));
  Click(window, command);
  QTRY_VERIFY_WITH_TIMEOUT(!CurrentRunFlags().IsRunning() &&
                               !testing::CurrentMainWindow()->Worker().IsActive() &&
                               ControlString(window, ControlId::SplitButton) == QString("Split") &&
                               !ControlString(window, ControlId::Status).startsWith(" Processing"),
                           kRunTimeoutMs);
}

// What the window answered to a drag: on entering, on the drop, and the drop's action.
struct DragAnswer {
  bool Entered = false;
  bool Dropped = false;
  Qt::DropAction Action = Qt::IgnoreAction;
};

// Drags data onto target and drops it there, as the desktop delivers a drag from a file
// manager that offers to copy or move, Shift held so that it proposes a move. The drop is
// sent even when the entry was refused, so that the drop itself is shown to refuse too.
DragAnswer DragAndDrop(QWidget* target, const QMimeData& data) {
  const QPoint middle = target->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  QDragEnterEvent enter(middle, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(middle, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(target, &drop);
  return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

std::unique_ptr<QMimeData> FileDrag(const std::string& path) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  return data;
}

// Replaces the text of a combo box by typing, as a user does.
void TypeInto(platform::WindowHandle window, ControlId box, const QString& text) {
  testing::Focus(window, box);
  testing::Press(Qt::Key_A, Qt::ControlModifier);
  testing::Press(Qt::Key_Backspace);
  QTest::keyClicks(QApplication::focusWidget(), text);
}

// Records the folder a file dialog opened in, and cancels it.
testing::DialogAnswer ReadStartFolder(QString* folder) {
  return [folder](QWidget* dialog) {
    auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(fileDialog != nullptr);
    *folder = fileDialog->directory().absolutePath();
    QTest::keyClick(fileDialog, Qt::Key_Escape);
  };
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  std::vector<std::pair<int, int>> beeps_;

  std::string Path(const char* name) const {
    return folder_.filePath(QString::fromLatin1(name)).toStdString();
  }

 private Q_SLOTS:
  void initTestCase() {
    platform::ObserveBeeps([this](int hz, int ms) { beeps_.emplace_back(hz, ms); });
  }

  void init() {
    UseSettingsFile(Path("Varnolt.ini"));
    std::remove(Path("Varnolt.ini").c_str());
    beeps_.clear();
  }

  void cleanup() {
    const bool allAnswered = testing::DialogAnswerer::Instance().AllAnswered();
    testing::DialogAnswerer::Instance().Clear();
    QVERIFY2(allAnswered, "a dialog the test expected did not open");
  }

  void LayoutHasTheFourteenControlsWithTheirTexts() {
    RunMainWindow([](platform::WindowHandle window) {
      QCOMPARE(window->windowTitle(), QString("Varnolt"));
      QVERIFY(!window->windowIcon().isNull());
      QVERIFY((window->windowFlags() & Qt::WindowMaximizeButtonHint) == 0);
      QVERIFY((window->windowFlags() & Qt::WindowMinimizeButtonHint) != 0);
      const std::pair<ControlId, const char*> texts[] = {
          {ControlId::InputCaption,
           "Select the &wave file you want to split into separate tracks..."},
          {ControlId::BrowseInput, "..."},
          {ControlId::FolderCaption, "Select the &folder where you want to save the tracks..."},
          {ControlId::BrowseFolder, "..."},
          {ControlId::NamesCaption, "Enter new &track names (numbers used for unnamed tracks)..."},
          {ControlId::Status, " Ready."},
          {ControlId::SplitButton, "Split"},
          {ControlId::AnalyzeButton, "Analy&ze"},
          {ControlId::AboutButton, "&About"},
          {ControlId::UpdateButton, "&Update"},
          {ControlId::ExitButton, "E&xit"},
      };
      for (const auto& [id, text] : texts) {
        QCOMPARE(ControlString(window, id), QString(text));
        QVERIFY(Control(window, id)->isEnabled());
      }
      QVERIFY(Control(window, ControlId::InputFile) != nullptr);
      QVERIFY(Control(window, ControlId::OutputFolder) != nullptr);
      QVERIFY(Control(window, ControlId::TrackNames) != nullptr);
      QVERIFY(Control(window, 104) == nullptr);
      QVERIFY(qobject_cast<QPushButton*>(Control(window, ControlId::SplitButton))->isDefault());
      QVERIFY(Control(window, ControlId::BrowseInput)->accessibleName() !=
              Control(window, ControlId::BrowseFolder)->accessibleName());
      const QPalette status = Control(window, ControlId::Status)->palette();
      QCOMPARE(status.color(QPalette::WindowText), QColor(255, 255, 255));
      QCOMPARE(status.color(QPalette::Window), QColor(0, 0, 255));
      // Buttons along the bottom: Split at x 10, Exit at x 250 of 310 units.
      const double unit = window->width() / 310.0;
      QVERIFY(qAbs(Control(window, ControlId::ExitButton)->x() / unit - 250) < 2);
      QVERIFY(qAbs(Control(window, ControlId::Status)->width() / unit - 290) < 2);
    });
  }

  void TabWalksTheControlsInOrderAndMnemonicsReachThem() {
    RunMainWindow([](platform::WindowHandle window) {
      const ControlId order[] = {
          ControlId::InputFile,     ControlId::BrowseInput, ControlId::OutputFolder,
          ControlId::BrowseFolder,  ControlId::TrackNames,  ControlId::SplitButton,
          ControlId::AnalyzeButton, ControlId::AboutButton, ControlId::UpdateButton,
          ControlId::ExitButton,    ControlId::InputFile};
      const auto focused = [window](ControlId id) {
        QWidget* focus = QApplication::focusWidget();
        return focus == Control(window, id) || Control(window, id)->isAncestorOf(focus);
      };
      for (std::size_t i = 0; i < std::size(order); ++i) {
        QVERIFY2(focused(order[i]), qPrintable(QString("tab stop %1").arg(i)));
        testing::Press(Qt::Key_Tab);
      }
      const std::pair<Qt::Key, ControlId> mnemonics[] = {{Qt::Key_T, ControlId::TrackNames},
                                                         {Qt::Key_F, ControlId::OutputFolder},
                                                         {Qt::Key_W, ControlId::InputFile}};
      for (const auto& [key, id] : mnemonics) {
        QTest::keyClick(window, key, Qt::AltModifier);
        QVERIFY(focused(id));
      }
      // A button's mnemonic clicks it a moment later, as a real click would look.
      WhenDialogOpens(PressEscape());  // Alt+Z: Analyze asks for the silence length
      QTest::keyClick(window, Qt::Key_Z, Qt::AltModifier);
      QTRY_VERIFY(testing::DialogAnswerer::Instance().AllAnswered());
      QString aboutCaption;
      WhenDialogOpens([&aboutCaption](QWidget* dialog) {
        aboutCaption = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
      });
      testing::Activate(window);
      QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
      QTRY_COMPARE(aboutCaption, QString("About"));
      testing::Activate(window);
      WhenDialogOpens(PressEscape());  // Alt+U: Update asks whether to go online
      QTest::keyClick(window, Qt::Key_U, Qt::AltModifier);
      QTRY_VERIFY(testing::DialogAnswerer::Instance().AllAnswered());
      QVERIFY(window->isVisible());
      testing::Activate(window);
      QTest::keyClick(window, Qt::Key_X, Qt::AltModifier);
      QTRY_VERIFY(!window->isVisible());
    });
  }

  void EnterInEitherComboBoxGivesSplitAndInTheNamesBoxANewLine() {
    RunMainWindow([](platform::WindowHandle window) {
      for (const ControlId box : {ControlId::InputFile, ControlId::OutputFolder}) {
        QString title;
        WhenDialogOpens(TypeAnswer("", nullptr, &title));  // OK on an empty field: cancel
        testing::Focus(window, box);
        testing::Press(Qt::Key_Return);
        QCOMPARE(title, QString("Varnolt"));
      }
      testing::Focus(window, ControlId::TrackNames);
      QTest::keyClicks(QApplication::focusWidget(), "A");
      testing::Press(Qt::Key_Return);
      QTest::keyClicks(QApplication::focusWidget(), "B");
      QCOMPARE(ControlString(window, ControlId::TrackNames), QString("A\r\nB"));
      QCOMPARE(ControlString(window, ControlId::Status), QString(" Ready."));
    });
  }

  void SecondsPrompts_data() {
    QTest::addColumn<QString>("silence");
    QTest::addColumn<QString>("minimum");  // "" when the first answer is refused
    QTest::addColumn<QString>("message");  // "" when both are accepted
    QTest::addColumn<qint64>("silence_after");
    QTest::addColumn<qint64>("minimum_after");
    const QString range =
        "' is not a valid amount of seconds. Please enter a number between 1 "
        "and 60.";
    const QString least = "' is not a valid amount of seconds. Please enter at least 1 second.";
    QTest::newRow("1 and 30") << "1"
                              << "30"
                              << "" << qint64{1} << qint64{30};
    QTest::newRow("60 and 1") << "60"
                              << "1"
                              << "" << qint64{60} << qint64{1};
    QTest::newRow("1. reads as 1") << "1."
                                   << "5x"
                                   << "" << qint64{1} << qint64{5};
    QTest::newRow("0 is below") << "0"
                                << ""
                                << "The value, '0" + range << qint64{3} << qint64{30};
    QTest::newRow("61 is above") << "61"
                                 << ""
                                 << "The value, '61" + range << qint64{3} << qint64{30};
    QTest::newRow("x5 is no number") << "x5"
                                     << ""
                                     << "The value, 'x5" + range << qint64{3} << qint64{30};
    QTest::newRow("minimum 0") << "4"
                               << "0"
                               << "The value, '0" + least << qint64{4} << qint64{30};
    QTest::newRow("minimum -1") << "4"
                                << "-1"
                                << "The value, '-1" + least << qint64{4} << qint64{30};
    QTest::newRow(".5 becomes 0") << "2"
                                  << ".5"
                                  << "" << qint64{2} << qint64{0};
    QTest::newRow(".9 becomes 1") << "2"
                                  << ".9"
                                  << "" << qint64{2} << qint64{1};
  }

  // Accepted answers end at the input check (no input file is named here); refused ones
  // show their message box and keep the old value.
  void SecondsPrompts() {
    QFETCH(QString, silence);
    QFETCH(QString, minimum);
    QFETCH(QString, message);
    QFETCH(qint64, silence_after);
    QFETCH(qint64, minimum_after);
    RunMainWindow([&](platform::WindowHandle window) {
      QString proposedSilence;
      QString proposedMinimum;
      QString caption;
      QString text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      WhenDialogOpens(TypeAnswer(silence, &proposedSilence));
      if (!minimum.isEmpty()) {
        WhenDialogOpens(TypeAnswer(minimum, &proposedMinimum));
      }
      if (!message.isEmpty()) {
        WhenDialogOpens(ReadMessageBox(&caption, &text, &icon));
      }
      Click(window, ControlId::SplitButton);
      QCOMPARE(proposedSilence, QString("3"));
      QCOMPARE(text, message);
      if (!message.isEmpty()) {
        QCOMPARE(caption, QString("Varnolt"));
        QCOMPARE(icon, QMessageBox::Information);
        QCOMPARE(ControlString(window, ControlId::Status), QString(" Ready."));
      } else {
        QCOMPARE(ControlString(window, ControlId::Status),
                 QString(" A valid input wave file is required to continue"));
      }
      QCOMPARE(CurrentJob().SilenceSeconds, silence_after);
      QCOMPARE(CurrentJob().MinTrackSeconds, minimum_after);
    });
  }

  void AThirdCharacterIsRefusedAndCancellingTheSecondPromptKeepsTheFirst() {
    RunMainWindow([](platform::WindowHandle window) {
      WhenDialogOpens(TypeAnswer("617"));  // typed as 61: above 60
      QString text;
      QString caption;
      WhenDialogOpens(ReadMessageBox(&caption, &text));
      Click(window, ControlId::SplitButton);
      QVERIFY(text.startsWith("The value, '61' "));

      WhenDialogOpens(TypeAnswer("7"));
      WhenDialogOpens(PressEscape());
      Click(window, ControlId::AnalyzeButton);
      QCOMPARE(CurrentJob().SilenceSeconds, 7);
      QString proposed;
      WhenDialogOpens(TypeAnswer("", &proposed));
      Click(window, ControlId::SplitButton);
      QCOMPARE(proposed, QString("7"));
    });
  }

  void InputCheck_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("folder") << "wavs" << false;
    QTest::newRow("hidden file") << "wavs/.hidden.wav" << false;
    QTest::newRow("missing file") << "wavs/missing.wav" << false;
    QTest::newRow("wildcard over a visible file") << "wavs/*.wav" << true;
  }

  void InputCheck() {
    QFETCH(QString, input);
    QFETCH(bool, accepted);
    const std::string wavs = Path("wavs");
    std::filesystem::create_directories(wavs);
    WriteThreeTrackWave(wavs + "/.hidden.wav");
    WriteThreeTrackWave(wavs + "/visible.wav");
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), Path(input.toUtf8().constData()));
      platform::SetControlText(window, Id(ControlId::OutputFolder), Path("out-check"));
      RunWith(window, ControlId::AnalyzeButton, "3", "1");
      const QString status = ControlString(window, ControlId::Status);
      if (accepted) {
        // The worker then fails to open the pattern as a file.
        QVERIFY2(status.startsWith(" Operation failed: "), qPrintable(status));
        QVERIFY(beeps_.empty());
      } else {
        QCOMPARE(status, QString(" A valid input wave file is required to continue"));
        QCOMPARE(beeps_, (std::vector<std::pair<int, int>>{{200, 50}}));
      }
    });
  }

  void BrowsedEntriesGoToTheTopEvenWhenListed() {
    const std::string take = Path("take.wav");
    WriteThreeTrackWave(take);
    std::ofstream(Path("Varnolt.ini")) << "[InputFiles]\n1=/rec/b.wav\n2=/rec/a.wav\n";
    RunMainWindow([&](platform::WindowHandle window) {
      for (int pick = 0; pick < 2; ++pick) {
        WhenDialogOpens(ChoosePath(QString::fromStdString(take)));
        Click(window, ControlId::BrowseInput);
      }
      WhenDialogOpens(PressEscape());  // a cancelled dialog changes nothing
      Click(window, ControlId::BrowseInput);
      QCOMPARE(platform::ListEntryCount(window, Id(ControlId::InputFile)), 4);
      QCOMPARE(platform::ListEntry(window, Id(ControlId::InputFile), 0), take);
      QCOMPARE(platform::ListEntry(window, Id(ControlId::InputFile), 1), take);
      QCOMPARE(platform::ListEntry(window, Id(ControlId::InputFile), 2), std::string("/rec/a.wav"));
      QCOMPARE(platform::SelectedListIndex(window, Id(ControlId::InputFile)), 0);
      QCOMPARE(ControlString(window, ControlId::InputFile), QString::fromStdString(take));
    });
  }

  // `varnolt FILE` hands the file to the window before it shows: it is at the top of the
  // input list and in the box, and saved so on close, as a browsed file would be.
  void CommandLineFileBecomesTheInputAndIsSaved() {
    std::ofstream(Path("Varnolt.ini")) << "[Settings]\nLastWave=/rec/a.wav\n"
                                       << "[InputFiles]\n1=/rec/a.wav\n";
    const std::string given = Path("given.wav");
    RunMainWindow(
        [&](platform::WindowHandle window) {
          QCOMPARE(ControlString(window, ControlId::InputFile), QString::fromStdString(given));
          QCOMPARE(platform::ListEntryCount(window, Id(ControlId::InputFile)), 2);
          QCOMPARE(platform::ListEntry(window, Id(ControlId::InputFile), 0), given);
          QCOMPARE(platform::SelectedListIndex(window, Id(ControlId::InputFile)), 0);
        },
        given);
    const auto saved = [this](const char* section, const char* key) {
      return platform::ReadProfileString(Path("Varnolt.ini"), section, key, "", 1024);
    };
    QCOMPARE(saved("Settings", "LastWave"), given);
    QCOMPARE(saved("InputFiles", "1"), given);
    QCOMPARE(saved("InputFiles", "2"), std::string("/rec/a.wav"));

    // Started with the same file again, and again: it stays listed once, at the top.
    for (int start = 0; start < 2; ++start) {
      RunMainWindow(
          [&](platform::WindowHandle window) {
            QCOMPARE(platform::ListEntryCount(window, Id(ControlId::InputFile)), 2);
            QCOMPARE(platform::ListEntry(window, Id(ControlId::InputFile), 0), given);
            QCOMPARE(platform::ListEntry(window, Id(ControlId::InputFile), 1),
                     std::string("/rec/a.wav"));
            QCOMPARE(ControlString(window, ControlId::InputFile), QString::fromStdString(given));
          },
          given);
    }
    QCOMPARE(saved("InputFiles", "3"), std::string());
  }

  void Drops_data() {
    QTest::addColumn<QStringList>("urls");   // {dir} stands for the test's folder
    QTest::addColumn<QString>("text");       // as a file manager adds it beside the URLs
    QTest::addColumn<bool>("overInputBox");  // its edit field takes text drops
    QTest::addColumn<int>("box");            // where the entry goes; 0 when refused
    QTest::addColumn<QString>("entry");
    const int input = Id(ControlId::InputFile);
    const int folder = Id(ControlId::OutputFolder);
    QTest::newRow("a WAV file") << QStringList{"file://{dir}/take.wav"} << "" << false << input
                                << "{dir}/take.wav";
    QTest::newRow("a WAV file named in capitals, over the input box")
        << QStringList{"file://{dir}/TAKE.WAV"} << "file://{dir}/TAKE.WAV" << true << input
        << "{dir}/TAKE.WAV";
    QTest::newRow("a folder, without its trailing slash")
        << QStringList{"file://{dir}/wavs/"} << "" << false << folder << "{dir}/wavs";
    QTest::newRow("a folder over the input box")
        << QStringList{"file://{dir}/wavs"} << "file://{dir}/wavs" << true << folder
        << "{dir}/wavs";
    QTest::newRow("two files") << QStringList{"file://{dir}/take.wav", "file://{dir}/TAKE.WAV"}
                               << "" << false << 0 << "";
    QTest::newRow("a web address")
        << QStringList{"http://127.0.0.1/take.wav"} << "" << true << 0 << "";
    QTest::newRow("a file that is not WAV")
        << QStringList{"file://{dir}/notes.txt"} << "" << false << 0 << "";
    QTest::newRow("a missing file")
        << QStringList{"file://{dir}/missing.wav"} << "" << false << 0 << "";
    QTest::newRow("text") << QStringList{} << "{dir}/take.wav" << false << 0 << "";
  }

  // A taken drop is answered as a copy though a move was offered: the file manager must
  // never delete what it gave.
  void Drops() {
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    QFETCH(bool, overInputBox);
    QFETCH(int, box);
    QFETCH(QString, entry);
    const QString dir = folder_.path();
    std::filesystem::create_directories(Path("wavs"));
    for (const char* name : {"take.wav", "TAKE.WAV", "notes.txt"}) {
      WriteThreeTrackWave(Path(name));
    }
    QMimeData data;
    QList<QUrl> dragged;
    for (const QString& url : urls) {
      dragged << QUrl(QString(url).replace("{dir}", dir));
    }
    if (!dragged.isEmpty()) {
      data.setUrls(dragged);
    }
    if (!text.isEmpty()) {
      data.setText(QString(text).replace("{dir}", dir));
    }
    const QString expected = QString(entry).replace("{dir}", dir);
    RunMainWindow([&](platform::WindowHandle window) {
      QWidget* target = overInputBox
                            ? Control(window, ControlId::InputFile)->findChild<QLineEdit*>()
                            : static_cast<QWidget*>(window);
      QVERIFY(target != nullptr);
      const DragAnswer answer = DragAndDrop(target, data);
      QCOMPARE(answer.Entered, box != 0);
      QCOMPARE(answer.Dropped, box != 0);
      if (box != 0) {
        QCOMPARE(answer.Action, Qt::CopyAction);
      }
      for (const ControlId list : {ControlId::InputFile, ControlId::OutputFolder}) {
        const bool filled = Id(list) == box;
        QCOMPARE(platform::ListEntryCount(window, Id(list)), filled ? 1 : 0);
        QCOMPARE(ControlString(window, list), filled ? expected : QString());
        if (filled) {
          QCOMPARE(QString::fromStdString(platform::ListEntry(window, Id(list), 0)), expected);
        }
      }
    });
  }

  // While a run is active the boxes are locked, and a drop changes nothing; afterwards
  // drops are taken again.
  void DropsDuringARunAreRefused() {
    const std::string input = Path("running.wav");
    const std::string dropped = Path("dropped.wav");
    WriteThreeTrackWave(input);
    WriteThreeTrackWave(dropped);
    const auto drag = FileDrag(dropped);
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), input);
      platform::SetControlText(window, Id(ControlId::OutputFolder), Path("run-out"));
      DragAnswer during{true, true, Qt::CopyAction};
      {
        AtRunStart watch(window, [&] { during = DragAndDrop(window, *drag); });
        RunWith(window, ControlId::AnalyzeButton, "3", "1");
      }
      QVERIFY(!during.Entered && !during.Dropped);
      QCOMPARE(platform::ListEntryCount(window, Id(ControlId::InputFile)), 0);
      QCOMPARE(ControlString(window, ControlId::InputFile), QString::fromStdString(input));
      QVERIFY(DragAndDrop(window, *drag).Dropped);
      QCOMPARE(ControlString(window, ControlId::InputFile), QString::fromStdString(dropped));
    });
  }

  void BrowseStartFolders_data() {
    QTest::addColumn<int>("box");        // the box whose "..." is pressed
    QTest::addColumn<QString>("typed");  // over the listed entry, selected; {dir} as in Drops
    QTest::addColumn<QString>("start");  // {cwd} for the current folder
    const int input = Id(ControlId::InputFile);
    const int folder = Id(ControlId::OutputFolder);
    QTest::newRow("file in a folder: that folder") << input << "{dir}/wavs/take.wav"
                                                   << "{dir}/wavs";
    QTest::newRow("file whose folder is missing: the current folder")
        << input << "{dir}/nowhere/take.wav"
        << "{cwd}";
    QTest::newRow("bare file name: the current folder") << input << "take.wav"
                                                        << "{cwd}";
    QTest::newRow("typed folder") << folder << "{dir}/wavs/"
                                  << "{dir}/wavs";
    QTest::newRow("missing folder: the selected entry") << folder << "{dir}/nowhere"
                                                        << "{dir}/listed";
  }

  // The open-file dialog starts in the folder of the file in the box, the folder browser in
  // the folder typed in its box.
  void BrowseStartFolders() {
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QString, start);
    const QString dir = folder_.path();
    std::filesystem::create_directories(Path("wavs"));
    std::filesystem::create_directories(Path("listed"));
    std::ofstream(Path("Varnolt.ini")) << "[InputFiles]\n1=" << Path("listed/old.wav")
                                       << "\n[OutputFolders]\n1=" << Path("listed") << "\n";
    const ControlId list =
        box == Id(ControlId::InputFile) ? ControlId::InputFile : ControlId::OutputFolder;
    const ControlId browse =
        list == ControlId::InputFile ? ControlId::BrowseInput : ControlId::BrowseFolder;
    QString opened;
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SelectListEntryStartingWith(window, box, "");
      TypeInto(window, list, QString(typed).replace("{dir}", dir));
      WhenDialogOpens(ReadStartFolder(&opened));
      Click(window, browse);
    });
    const QString expected =
        QString(start).replace("{dir}", dir).replace("{cwd}", QDir::currentPath());
    QCOMPARE(opened, QDir(expected).absolutePath());
  }

  // The root folder has no name left once its trailing "/" is removed: the browser gives
  // nothing to insert, and a typed "/" reaches the run as the empty folder, which fails.
  void TheRootFolderBecomesTheEmptyText() {
    const std::string input = Path("root.wav");
    WriteThreeTrackWave(input);
    RunMainWindow([&](platform::WindowHandle window) {
      WhenDialogOpens(ChoosePath("/"));
      Click(window, ControlId::BrowseFolder);
      QCOMPARE(platform::ListEntryCount(window, Id(ControlId::OutputFolder)), 0);
      platform::SetControlText(window, Id(ControlId::InputFile), input);
      platform::SetControlText(window, Id(ControlId::OutputFolder), "/");
      RunWith(window, ControlId::SplitButton, "3", "1");
      QCOMPARE(CurrentJob().OutputFolder, std::string());
      const QString status = ControlString(window, ControlId::Status);
      QVERIFY2(status.startsWith(" Operation failed: ") && status.endsWith(" @ 1"),
               qPrintable(status));
    });
    QCOMPARE(ShowFolderBrowserResultFor("/"), std::string());
    QCOMPARE(ShowFolderBrowserResultFor(Path("") + "/"), Path(""));
  }

  void AnalyseEditSplitAndStop() {
    const std::string input = Path("concert-side a.wav");
    const std::string out = Path("tracks");
    const std::string stoppedOut = Path("stopped");
    WriteThreeTrackWave(input);
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), input);
      platform::SetControlText(window, Id(ControlId::OutputFolder), out + "/");

      // During a run only Stop, Exit and the status line stay usable.
      QStringList disabled;
      QString okCaption;
      {
        AtRunStart watch(window, [&] {
          for (const ControlId id :
               {ControlId::InputFile, ControlId::OutputFolder, ControlId::BrowseInput,
                ControlId::BrowseFolder, ControlId::UpdateButton, ControlId::AboutButton,
                ControlId::InputCaption, ControlId::FolderCaption, ControlId::NamesCaption,
                ControlId::AnalyzeButton, ControlId::TrackNames}) {
            if (!Control(window, id)->isEnabled()) {
              disabled << QString::number(Id(id));
            }
          }
          okCaption = ControlString(window, ControlId::SplitButton);
          QVERIFY(Control(window, ControlId::SplitButton)->isEnabled() &&
                  Control(window, ControlId::ExitButton)->isEnabled());
        });
        RunWith(window, ControlId::AnalyzeButton, "3", "1");
      }
      QCOMPARE(disabled.size(), 11);
      QCOMPARE(okCaption, QString("Stop"));
      QVERIFY(Control(window, ControlId::TrackNames)->isEnabled());

      const QString status = ControlString(window, ControlId::Status);
      QVERIFY2(status.startsWith(" Input file analyzed, "), qPrintable(status));
      const QStringList listed = ControlString(window, ControlId::TrackNames).split("\r\n");
      QVERIFY(status.contains(QString::number(listed.size()) + " separate track(s)"));
      QVERIFY(listed.first().startsWith("01  concert"));
      QVERIFY(WaveFilesIn(out).empty());  // an analysis writes nothing

      // The user types three names over the list, then splits.
      testing::Focus(window, ControlId::TrackNames);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      for (const char* name : {"Opening", "Middle", "Closing"}) {
        QTest::keyClicks(QApplication::focusWidget(), name);
        if (std::string(name) != "Closing") {
          testing::Press(Qt::Key_Return);
        }
      }
      RunWith(window, ControlId::SplitButton, "3", "1");
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Wave split operation complete. 3 file(s) were written."));
      QCOMPARE(WaveFilesIn(out),
               (std::vector<std::string>{"Closing.wav", "Middle.wav", "Opening.wav"}));
      for (const auto& name : WaveFilesIn(out)) {
        const auto bytes = varnolt::testing::ReadFileBytes(out + "/" + name);
        QVERIFY(bytes.size() > 46 + 16000 * 2);
        QCOMPARE(std::string(bytes.begin(), bytes.begin() + 4), std::string("RIFF"));
      }

      // A stop asked for as the run starts ends it in its first track, which is deleted.
      platform::SetControlText(window, Id(ControlId::OutputFolder), stoppedOut);
      AtRunStart stop(window, [&] { Click(window, ControlId::SplitButton); });
      RunWith(window, ControlId::SplitButton, "3", "1");
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Wave split operation cancelled. File(s) written: 0"));
      QVERIFY(WaveFilesIn(stoppedOut).empty());
      QCOMPARE(CurrentRunFlags().IsStopRequested(), false);
    });
  }

  // A click on Stop handled after the run has ended, before the window has heard of the
  // end, is a stop of no run: no prompt opens, and the next run goes to its end. The
  // click comes while the run, its running flag cleared, waits for its last report.
  void AStopClickedAsTheRunEndsDoesNothing() {
    const std::string input = Path("late-stop.wav");
    WriteThreeTrackWave(input);
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), input);
      platform::SetControlText(window, Id(ControlId::OutputFolder), Path("first"));
      bool clicked = false;
      bool promptOpened = false;
      // The first report after the run has cleared its running flag: " 3 files processed."
      const auto lateClick = QObject::connect(
          &testing::CurrentMainWindow()->Worker(), &RunWorker::StatusShown, window,
          [&](const std::string&) {
            if (CurrentRunFlags().IsRunning() || clicked) {
              return;
            }
            clicked = true;
            QVERIFY(!CurrentRunFlags().IsRunning());
            WhenDialogOpens(PressEscape());  // answers a prompt, should one wrongly open
            Click(window, ControlId::SplitButton);
            promptOpened = testing::DialogAnswerer::Instance().AllAnswered();
            testing::DialogAnswerer::Instance().Clear();
          },
          Qt::BlockingQueuedConnection);
      RunWith(window, ControlId::SplitButton, "3", "1");
      QObject::disconnect(lateClick);
      QVERIFY(clicked);
      QVERIFY(!promptOpened);
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Wave split operation complete. 3 file(s) were written."));

      platform::SetControlText(window, Id(ControlId::OutputFolder), Path("next"));
      RunWith(window, ControlId::SplitButton, "3", "1");
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Wave split operation complete. 3 file(s) were written."));
      QCOMPARE(WaveFilesIn(Path("next")).size(), std::size_t{3});
    });
  }

  // A split into a folder that holds the input under a track's name fails before that
  // track takes the name, and the input stays as it was.
  void SplitOverTheInputFailsAndKeepsTheInput() {
    const std::string out = Path("resplit");
    std::filesystem::create_directory(out);
    const std::string input = out + "/01.wav";
    WriteThreeTrackWave(input);
    const auto before = varnolt::testing::ReadFileBytes(input);
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), input);
      platform::SetControlText(window, Id(ControlId::OutputFolder), out);
      platform::SetControlText(window, Id(ControlId::TrackNames), "");
      RunWith(window, ControlId::SplitButton, "3", "1");
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Operation failed: Track would replace the input @ 1"));
    });
    QVERIFY(varnolt::testing::ReadFileBytes(input) == before);
    QCOMPARE(WaveFilesIn(out), std::vector<std::string>{"01.wav"});
  }

  // An input cut short while the worker reads it: the read past its new end (a SIGBUS in
  // the worker thread's mapping of it) fails the run with "Input past end", and the window
  // is usable again, with no track left behind.
  void InputCutShortDuringARunIsInputPastEnd() {
    const std::string input = Path("cut.wav");
    const std::string out = Path("cut-tracks");
    RunMainWindow([&](platform::WindowHandle window) {
      for (const ControlId command : {ControlId::AnalyzeButton, ControlId::SplitButton}) {
        WriteThreeTrackWave(input);
        platform::SetControlText(window, Id(ControlId::InputFile), input);
        platform::SetControlText(window, Id(ControlId::OutputFolder), out);
        // Runs on the worker's thread, inside its first progress text: the run reads on
        // right after it.
        const auto cut = QObject::connect(
            &testing::CurrentMainWindow()->Worker(), &RunWorker::StatusShown, window,
            [&input](const std::string& text) {
              if (text.starts_with(" Processing") && std::filesystem::file_size(input) > 30000) {
                std::filesystem::resize_file(input, 44 + 20000);
              }
            },
            Qt::DirectConnection);
        RunWith(window, command, "3", "1");
        QObject::disconnect(cut);
        QCOMPARE(ControlString(window, ControlId::Status),
                 QString(" Operation failed: Input past end @ 3"));
        QVERIFY(WaveFilesIn(out).empty());
        QVERIFY(Control(window, ControlId::AnalyzeButton)->isEnabled());
      }
    });
  }

  // Ctrl+V and the middle click in the names box with nothing on the clipboard or in the
  // selection insert nothing (under X11 they used to crash the program); text still
  // pastes. Runs offscreen and, registered separately, under a real X server.
  void PasteWithoutTextInsertsNothing() {
    RunMainWindow([](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::TrackNames), "Intro");
      testing::Focus(window, ControlId::TrackNames);
      QClipboard* clipboard = QGuiApplication::clipboard();
      clipboard->clear(QClipboard::Clipboard);
      if (clipboard->supportsSelection()) {
        clipboard->clear(QClipboard::Selection);
      }
      testing::Press(Qt::Key_V, Qt::ControlModifier);
      auto* box = qobject_cast<QAbstractScrollArea*>(Control(window, ControlId::TrackNames));
      QVERIFY(box != nullptr);
      QTest::mouseClick(box->viewport(), Qt::MiddleButton);
      QCOMPARE(ControlString(window, ControlId::TrackNames), QString("Intro"));

      clipboard->setText("Song");
      testing::Press(Qt::Key_End, Qt::ControlModifier);
      testing::Press(Qt::Key_V, Qt::ControlModifier);
      QTRY_COMPARE(ControlString(window, ControlId::TrackNames), QString("IntroSong"));
    });
  }

  // Closing during a run stops the worker and waits for it before the settings are saved
  // and the window goes: no half-written track stays behind.
  void ClosingDuringARunStopsAndWaitsForTheWorker() {
    const std::string input = Path("long.wav");
    const std::string out = Path("closed");
    WriteThreeTrackWave(input);
    const auto mainWindow = RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), input);
      platform::SetControlText(window, Id(ControlId::OutputFolder), out);
      AtRunStart close(window, [window] { Click(window, ControlId::ExitButton); });
      WhenDialogOpens(TypeAnswer("3"));
      WhenDialogOpens(TypeAnswer("1"));
      Click(window, ControlId::SplitButton);
      QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kRunTimeoutMs);
    });
    QCOMPARE(mainWindow->RunFlags().IsRunning(), false);
    QVERIFY(WaveFilesIn(out).empty());
    std::ifstream saved(Path("Varnolt.ini"));
    std::string first;
    std::getline(saved, first);
    QCOMPARE(first, std::string("[Settings]"));
  }

 private:
  static std::string ShowFolderBrowserResultFor(const std::string& chosen) {
    WhenDialogOpens(ChoosePath(QString::fromStdString(chosen)));
    return ShowFolderBrowser(nullptr, "", "", "");
  }
};

}  // namespace varnolt::app

QTEST_MAIN(varnolt::app::MainWindowTest)
#include "main_window_test.moc"
