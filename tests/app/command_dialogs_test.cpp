// The input box and the About box, answered as a user would.

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QUrl>

#include "app/command_dialogs.h"
#include "varnolt/product.h"
#include "window_driver.h"

namespace varnolt::app {
namespace {

using testing::WhenDialogOpens;

// Catches the web addresses the About box opens instead of starting a browser.
class AddressCatcher : public QObject {
  Q_OBJECT

 public:
  // Collects each address handed to Open, in order; the About test compares it with a one-entry
  // list, so a second open of the address would fail it.
  QList<QUrl> Opened;

 public Q_SLOTS:
  // QDesktopServices calls this slot by its name, "Open", with the QUrl it was asked to open.
  // Renaming it, or making it no slot, stops the test from catching the address.
  void Open(const QUrl& address) { Opened << address; }
};

}  // namespace

class StandardDialogsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row gives what is typed over the proposed text, how the box is left and the string
  // ShowInputBox must return. A key of 0 means the window is closed instead.
  void InputBoxAnswers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");  // how the box is left
    QTest::addColumn<QString>("answer");
    QTest::newRow("OK with Enter") << "42" << int{Qt::Key_Return} << "42";
    // ShowInputBox is called below with a limit of 2, so of "123" only "12" is taken.
    QTest::newRow("a third character is refused") << "123" << int{Qt::Key_Return} << "12";
    QTest::newRow("OK on an empty field") << "" << int{Qt::Key_Return} << "";
    // Esc and the close box both return the empty string, the same answer as OK on an empty field.
    QTest::newRow("Esc") << "42" << int{Qt::Key_Escape} << "";
    QTest::newRow("close box") << "42" << 0 << "";
  }

  void InputBoxAnswers() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, answer);
    QString title;
    // The answer is registered before the box opens, because ShowInputBox only returns once the
    // box has closed.
    WhenDialogOpens([&](QWidget* dialog) {
      title = dialog->windowTitle();
      auto* edit = dialog->findChild<QLineEdit*>();
      QVERIFY(edit->hasFocus());
      // Select all, then Backspace, clears the proposed "3", so the field holds just what the row
      // types.
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, typed);
      if (key == 0) {
        dialog->close();
      } else {
        QTest::keyClick(edit, static_cast<Qt::Key>(key));
      }
    });
    // The empty title argument must come out as the caption "Input Text", checked on the next
    // line.
    QCOMPARE(QString::fromStdString(ShowInputBox(nullptr, "How long?", "", "3", 2)), answer);
    QCOMPARE(title, QString("Input Text"));
  }

  void InputBoxCancelButtonAndProposedText() {
    QString proposed;
    QString prompt;
    WhenDialogOpens([&](QWidget* dialog) {
      proposed = dialog->findChild<QLineEdit*>()->text();
      prompt = dialog->findChild<QLabel*>()->text();
      // The button is found by its text, so the check depends on the box labelling it exactly
      // "Cancel".
      for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == "Cancel") {
          QTest::mouseClick(button, Qt::LeftButton);
        }
      }
    });
    QCOMPARE(ShowInputBox(nullptr, "Line one\r\nline two", "Title", "proposed", 0), std::string());
    QCOMPARE(proposed, QString("proposed"));
    // The CR LF in the prompt shows as a single line feed in the label.
    QCOMPARE(prompt, QString("Line one\nline two"));
  }

  void OpenFileDialogListsWaveFilesAndAddsTheDefaultExtension() {
    QTemporaryDir folder;
    QStringList filters;
    WhenDialogOpens([&](QWidget* dialog) {
      filters = qobject_cast<QFileDialog*>(dialog)->nameFilters();
      // The chosen name "take" has no extension; the default "wav" is appended, giving take.wav in
      // the check below.
      testing::ChoosePath(folder.filePath("take"))(dialog);
    });
    const std::optional<std::string> file =
        ShowOpenFileDialog(nullptr, "", "proposed.wav", folder.path().toStdString(),
                           "Wave Files (*.wav)|*.wav", "wav");
    QVERIFY(file.has_value());
    // Only the part before "|" of the filter string becomes the dialog's name filter.
    QCOMPARE(filters, QStringList({"Wave Files (*.wav)"}));
    QCOMPARE(QString::fromStdString(*file), folder.filePath("take.wav"));

    WhenDialogOpens(testing::PressEscape());
    // A cancelled dialog returns an empty optional, not an empty path.
    QVERIFY(!ShowOpenFileDialog(nullptr, "", *file, "", "Wave Files (*.wav)|*.wav", "wav"));
  }

  // A relative path in the proposed file counts from the initial folder; the name field
  // shows the file's name alone.
  void OpenFileDialogStartsInTheProposedFilesFolder() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("sub"));
    QString opened;
    QString name;
    WhenDialogOpens([&](QWidget* dialog) {
      auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
      QVERIFY(fileDialog != nullptr);
      opened = fileDialog->directory().absolutePath();
      name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      QTest::keyClick(fileDialog, Qt::Key_Escape);
    });
    QVERIFY(!ShowOpenFileDialog(nullptr, "", "sub/take.wav", folder.path().toStdString(),
                                "Wave Files (*.wav)|*.wav", "wav"));
    // "sub/take.wav" is resolved against the initial folder, so the dialog opens in folder/sub and
    // shows only "take.wav" as the name.
    QCOMPARE(opened, folder.filePath("sub"));
    QCOMPARE(name, QString("take.wav"));
  }

  void AboutBoxShowsItsTextsAndOpensTheAddressWhileStayingOpen() {
    AddressCatcher catcher;
    // Sends http addresses to the catcher instead of a browser. It is unset again after the box
    // closes, so no later test is routed here.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    QString caption;
    QStringList texts;
    int height = 0;
    double addressUnits = 0;
    bool openAfterClick = false;
    WhenDialogOpens([&](QWidget* dialog) {
      caption = dialog->windowTitle();
      QLabel* address = nullptr;
      for (auto* label : dialog->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
          texts << label->text();
        }
        // The address label is recognised by its text being exactly kMakerWebAddress.
        if (label->text() == QString::fromLatin1(kMakerWebAddress)) {
          address = label;
        }
      }
      QVERIFY(address != nullptr);
      QVERIFY(address->font().underline());
      QCOMPARE(address->palette().color(QPalette::WindowText), QColor(0, 0, 255));
      // The address's height in the box, as a fraction of the box's height, is checked against
      // 77/90 within 0.02.
      addressUnits = static_cast<double>(address->y()) / dialog->height();
      height = dialog->height();
      QTest::mouseClick(address, Qt::LeftButton);
      // Read right after the click: the box must still be showing, so opening the address does not
      // close it.
      openAfterClick = dialog->isVisible();
      QTest::keyClick(dialog, Qt::Key_Return);  // Close is the default button
    });
    ShowAboutBox(nullptr, "Varnolt", "1.02", "Divides a wave file into separate tracks",
                 "Notice one & more\r\nNotice two", "#100");
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(caption, QString("About"));
    // This relies on findChildren yielding the main text label first among the labels with text.
    // The version follows "v", and the CR LF inside the notice becomes a line feed.
    QCOMPARE(texts.first(), QString("Varnolt v1.02\n\nDivides a wave file into separate "
                                    "tracks\nNotice one & more\nNotice two"));
    QCOMPARE(catcher.Opened, QList<QUrl>({QUrl(QString::fromLatin1(kMakerWebAddress))}));
    QVERIFY(openAfterClick);
    // A two-line notice: 90 units high, the address at 77.
    QVERIFY2(qAbs(addressUnits - 77.0 / 90.0) < 0.02, qPrintable(QString::number(addressUnits)));

    // With one notice line the box is 80 units high instead of 90.
    int oneLineHeight = 0;
    WhenDialogOpens([&](QWidget* dialog) {
      oneLineHeight = dialog->height();
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    ShowAboutBox(nullptr, "Varnolt", "1.02", "", "One line", "");
    // A two-line notice against a one-line one: 90/80 = 1.125 for the ratio of heights, within
    // 0.02.
    QVERIFY2(qAbs(static_cast<double>(height) / oneLineHeight - 90.0 / 80.0) < 0.02,
             qPrintable(QString("%1 / %2").arg(height).arg(oneLineHeight)));
  }
};

}  // namespace varnolt::app

// Creates the application and runs each private slot as a test.
QTEST_MAIN(varnolt::app::StandardDialogsTest)
#include "command_dialogs_test.moc"
