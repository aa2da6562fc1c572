// The settings file as the main window reads and writes it.

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "window_driver.h"

namespace varnolt::app {
namespace {

using testing::ChoosePath;
using testing::Control;
using testing::ControlString;
using testing::Press;
using testing::RunMainWindow;
using testing::WhenDialogOpens;

// Opens in binary mode so the test compares the exact bytes the window saved, with each line
// ending a single "\n" and no translation.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before the window reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// Copies the dropdown entries of the given combo control in display order, so a test can compare
// the whole list at once.
QStringList ListOf(platform::WindowHandle window, ControlId box) {
  const int id = Id(box);
  QStringList entries;
  for (int i = 0; i < platform::ListEntryCount(window, id); ++i) {
    entries << QString::fromStdString(platform::ListEntry(window, id, i));
  }
  return entries;
}

}  // namespace

class SettingsFileTest : public QObject {
  Q_OBJECT

 private:
  // One temporary folder serves every test function, because Qt Test keeps a single test object
  // for all of them; init() resets the settings path inside it.
  QTemporaryDir folder_;
  std::string settings_;

  std::string Path(const char* name) const {
    return folder_.filePath(QString::fromLatin1(name)).toStdString();
  }

 private Q_SLOTS:
  // Qt Test calls init() before each test, so removing the file gives every test a fresh start,
  // and the path changed by the folder-creation test is put back.
  void init() {
    settings_ = Path("Varnolt.ini");
    std::remove(settings_.c_str());
    UseSettingsFile(settings_);
  }

  // With no file, closing with Escape still saves. Empty lists write no [InputFiles] or
  // [OutputFolders] section, but the empty track names still write "1=".
  void FreshStartShowsEmptyBoxesAndEscWritesTheThreeKeysAndOneEmptyName() {
    RunMainWindow([](platform::WindowHandle window) {
      QCOMPARE(ControlString(window, ControlId::InputFile), QString());
      QCOMPARE(platform::ListEntryCount(window, Id(ControlId::InputFile)), 0);
      QCOMPARE(ControlString(window, ControlId::OutputFolder), QString());
      QCOMPARE(ControlString(window, ControlId::TrackNames), QString());
      QCOMPARE(ControlString(window, ControlId::Status), QString(" Ready."));
      Press(Qt::Key_Escape);
      QVERIFY(!window->isVisible());
    });
    QCOMPARE(ReadAll(settings_),
             std::string("[Settings]\nLastWave=\nLastFolder=\nLastSeconds=\n[OutputFiles]\n1=\n"));
  }

  // Two files picked with the input browse button, one folder with the folder browse
  // button, and two track names typed: the file comes out as in the program's manual.
  void BrowsingAndTypingLeaveTheDocumentedFile() {
    const std::string sideA = Path("side-a.wav");
    const std::string sideB = Path("side-b.wav");
    const std::string tracks = Path("tracks");
    WriteAll(sideA, "x");
    WriteAll(sideB, "x");
    QVERIFY(QDir().mkpath(QString::fromStdString(tracks)));

    RunMainWindow([&](platform::WindowHandle window) {
      WhenDialogOpens(ChoosePath(QString::fromStdString(sideA)));
      testing::Click(window, ControlId::BrowseInput);
      WhenDialogOpens(ChoosePath(QString::fromStdString(sideB)));
      testing::Click(window, ControlId::BrowseInput);
      WhenDialogOpens(ChoosePath(QString::fromStdString(tracks)));
      testing::Click(window, ControlId::BrowseFolder);
      testing::Focus(window, ControlId::TrackNames);
      QTest::keyClicks(QApplication::focusWidget(), "Opening");
      Press(Qt::Key_Return);
      QTest::keyClicks(QApplication::focusWidget(), "Second song");
      QTest::mouseClick(Control(window, ControlId::ExitButton), Qt::LeftButton);
    });
    // The most recent pick comes first: sideB is both LastWave and entry 1 of [InputFiles].
    QCOMPARE(ReadAll(settings_), "[Settings]\nLastWave=" + sideB + "\nLastFolder=" + tracks +
                                     "\nLastSeconds=\n[InputFiles]\n1=" + sideB + "\n2=" + sideA +
                                     "\n[OutputFolders]\n1=" + tracks +
                                     "\n[OutputFiles]\n1=Opening\n2=Second song\n");
  }

  // Section and key names match case-insensitively. "[settings]" keeps its spelling while
  // "lastwave" is rewritten as LastWave. The unknown [Other] section survives and is written
  // before the list sections.
  void ListsLoadSortedEndAtTheFirstGapAndSaveWithoutIt() {
    WriteAll(settings_,
             "[settings]\nlastwave=/rec/not-listed.wav\n"
             "[InputFiles]\n1=/rec/b.wav\n2=/rec/A.wav\n4=/rec/after-gap.wav\n"
             "[OutputFolders]\n1=/out/one\n2=\n3=/out/after-empty\n"
             "[OutputFiles]\n1=A\n2=\n3=C\n[Other]\nkept=yes\n");
    RunMainWindow([](platform::WindowHandle window) {
      // Key 3 is missing, so reading stops and "4=" is lost. The two entries load sorted, and 'A'
      // sorts before 'b'.
      QCOMPARE(ListOf(window, ControlId::InputFile), QStringList({"/rec/A.wav", "/rec/b.wav"}));
      QCOMPARE(ControlString(window, ControlId::InputFile), QString("/rec/not-listed.wav"));
      // The LastWave path is not among the entries, so the edit text shows it with nothing
      // selected.
      QCOMPARE(platform::SelectedListIndex(window, Id(ControlId::InputFile)), -1);
      // In the folder list an empty value ends the list, so "3=/out/after-empty" is dropped.
      QCOMPARE(ListOf(window, ControlId::OutputFolder), QStringList({"/out/one"}));
      QCOMPARE(ControlString(window, ControlId::TrackNames), QString("A\r\n\r\nC"));
      // The trailing line break makes one more, empty name, which is saved as "4=".
      platform::SetControlText(window, Id(ControlId::TrackNames), "A\r\n\r\nC\r\n");
    });
    QCOMPARE(ReadAll(settings_),
             std::string("[settings]\nLastWave=/rec/not-listed.wav\nLastFolder=\nLastSeconds=\n"
                         "[Other]\nkept=yes\n[InputFiles]\n1=/rec/A.wav\n2=/rec/b.wav\n"
                         "[OutputFolders]\n1=/out/one\n[OutputFiles]\n1=A\n2=\n3=C\n4=\n"));
  }

  // Blank lines in the names give their tracks numbers: typed, saved and loaded again,
  // they keep the lines after them in place. The names end at the first missing key.
  void TrackNamesWithBlankLinesComeBackWhole() {
    RunMainWindow([](platform::WindowHandle window) {
      testing::Focus(window, ControlId::TrackNames);
      QTest::keyClicks(QApplication::focusWidget(), "Intro");
      Press(Qt::Key_Return);
      Press(Qt::Key_Return);
      QTest::keyClicks(QApplication::focusWidget(), "Third");
    });
    // No explicit close is sent here; the file is written when RunMainWindow returns. Two Returns
    // produce the empty "2=".
    QVERIFY(ReadAll(settings_).ends_with("[OutputFiles]\n1=Intro\n2=\n3=Third\n"));
    RunMainWindow([](platform::WindowHandle window) {
      QCOMPARE(ControlString(window, ControlId::TrackNames), QString("Intro\r\n\r\nThird"));
    });

    // Keys 2 and 3 are empty and key 4 is missing, so the names end at 3 and "5=after-gap" is
    // ignored.
    WriteAll(settings_, "[OutputFiles]\n1=A\n2=\n3=\n5=after-gap\n");
    RunMainWindow([](platform::WindowHandle window) {
      // Empty names at the end are dropped on load, so "A", "", "" shows as just "A".
      QCOMPARE(ControlString(window, ControlId::TrackNames), QString("A"));
    });
  }

  void NamesEndingInALineBreakLoadWithoutIt() {
    // This is the file a trailing line break produces, as with "4=" above. Loading drops the final
    // empty name and gives back the original text.
    WriteAll(settings_, "[OutputFiles]\n1=A\n2=B\n3=\n");
    RunMainWindow([](platform::WindowHandle window) {
      QCOMPARE(ControlString(window, ControlId::TrackNames), QString("A\r\nB"));
    });
  }

  void ValuesAreCutTo1023Characters() {
    // The slash plus 1500 letters is 1501 characters. The window, the list entry and the names
    // field each keep only the first 1023.
    const std::string longPath = "/" + std::string(1500, 'p');
    WriteAll(settings_, "[Settings]\nLastWave=" + longPath + "\n[InputFiles]\n1=" + longPath +
                            "\n[OutputFiles]\n1=" + std::string(1100, 'n') + "\n");
    RunMainWindow([](platform::WindowHandle window) {
      QCOMPARE(ControlString(window, ControlId::InputFile).size(), 1023);
      QCOMPARE(
          QString::fromStdString(platform::ListEntry(window, Id(ControlId::InputFile), 0)).size(),
          1023);
      QCOMPARE(ControlString(window, ControlId::TrackNames).size(), 1023);
      // Saving a 2000-character name writes 1023 characters, which is why no run of 1024 'm' may
      // appear.
      platform::SetControlText(window, Id(ControlId::TrackNames), std::string(2000, 'm'));
    });
    const std::string saved = ReadAll(settings_);
    QVERIFY(saved.find("\n1=" + std::string(1023, 'm') + "\n") != std::string::npos);
    QVERIFY(saved.find(std::string(1024, 'm')) == std::string::npos);
  }

  void ASaveCreatesTheConfigurationFolderItNeeds() {
    // These subfolders do not exist yet, and registering a new path after init() points the window
    // at the nested file.
    settings_ = Path("config/varnolt/Varnolt.ini");
    UseSettingsFile(settings_);
    RunMainWindow([](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), "/rec/x.wav");
    });
    QVERIFY(ReadAll(settings_).find("LastWave=/rec/x.wav\n") != std::string::npos);
  }
};

}  // namespace varnolt::app

QTEST_MAIN(varnolt::app::SettingsFileTest)
#include "settings_file_test.moc"
