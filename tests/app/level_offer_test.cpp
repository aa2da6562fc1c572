// The window after a run that found no track: the dialog that says why and offers a level
// measured from the recording, driven with the keyboard; the accepted level's analysis and
// split; the level kept beside the last input across a restart and forgotten for another
// input; and the explanation alone where no level helps.

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/level_offer.h"
#include "tests/support/wav_builder.h"
#include "wavesplit/level_table.h"
#include "window_driver.h"

namespace varnolt::app {
namespace {

using testing::Click;
using testing::ControlString;
using testing::CurrentRunFlags;
using testing::RunMainWindow;
using testing::TypeAnswer;
using testing::WhenDialogOpens;

// Each wait on a run gives up after 20 s; this covers making the recording with sox and measuring
// it.
constexpr int kRunTimeoutMs = 20000;

// Waits until the window is ready again after whatever runs were started.
void WaitUntilReady(platform::WindowHandle window) {
  // Four conditions must all hold together: the run flags are clear, the worker is idle, the Split
  // button no longer reads Stop, and the status is not a progress text. Any one of them alone can
  // turn true before the window has shown the run's last report.
  QTRY_VERIFY_WITH_TIMEOUT(!CurrentRunFlags().IsRunning() &&
                               !testing::CurrentMainWindow()->Worker().IsActive() &&
                               ControlString(window, ControlId::SplitButton) == QString("Split") &&
                               !ControlString(window, ControlId::Status).startsWith(" Processing"),
                           kRunTimeoutMs);
}

// Starts the command with the two answers; the prompts are answered by the time the
// click returns, so then answers the dialog the run ends with, if any, and waits.
void RunWith(platform::WindowHandle window, ControlId command, const char* silence,
             const char* minimum, testing::DialogAnswer afterRun = {}) {
  // The two prompt answers are queued in the order the prompts open, silence first, and before the
  // click, because the prompts open inside it.
  WhenDialogOpens(TypeAnswer(silence));
  WhenDialogOpens(TypeAnswer(minimum));
  Click(window, command);
  // Queued only after the click has returned, so neither prompt can take this answer.
  if (afterRun) {
    WhenDialogOpens(std::move(afterRun));
  }
  WaitUntilReady(window);
}

// The dialog widget is treated as a window handle, so its controls are read by LevelOfferId, as
// the main window's are.
QString OfferText(QWidget* dialog, LevelOfferId id) {
  return QString::fromStdString(
      platform::ControlText(static_cast<platform::WindowHandle>(dialog), Id(id)));
}

void ReplaceText(QWidget* edit, const QString& text) {
  // Ctrl+A selects the whole field first, so the typed text replaces it.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
}

// An absent file gives an empty string, so the find checks below then fail.
std::string SettingsText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

class LevelOfferTest : public QObject {
  Q_OBJECT

 private:
  // The folder outlives each test function, so recordings and Varnolt.ini stay in it between them;
  // init deletes the ini.
  QTemporaryDir folder_;

  std::string Path(const char* name) const {
    return folder_.filePath(QString::fromLatin1(name)).toStdString();
  }

  // A tape side: three songs at about -14 dBFS between gaps of pink noise at -60 dBFS;
  // the second song holds a soft passage of 2.5 s at -43 dBFS, 17 dB above the floor.
  std::string MakeTapeSide() const {
    const std::string side = Path("tape side.wav");
    const std::string make = "sox -n -r 22050 -c 2 -b 16 ";
    // The shell first enters the temporary folder, so song.wav, soft.wav and gap.wav are made
    // there. The result is quoted because "tape side.wav" has a space. The side is song, gap,
    // song, soft, song, gap, song: 23.5 s. With no gap around the soft passage, the songs on
    // either side of it form one track, so three tracks come out.
    const std::string commands =
        "cd '" + folder_.path().toStdString() + "' && " + make +
        "song.wav synth 4 sine 440 gain -n -14 && " + make +
        "soft.wav synth 2.5 sine 440 gain -n -43 && " + make +
        "gap.wav synth 2.5 pinknoise gain -n -60 && sox song.wav gap.wav song.wav soft.wav "
        "song.wav gap.wav song.wav '" +
        side + "'";
    // Without the recording nothing here can be tested, so the whole run stops.
    if (std::system(commands.c_str()) != 0) {
      qFatal("sox could not make the recording");
    }
    return side;
  }

 private Q_SLOTS:
  void init() {
    UseSettingsFile(Path("Varnolt.ini"));
    std::remove(Path("Varnolt.ini").c_str());
  }

  void cleanup() {
    const bool allAnswered = testing::DialogAnswerer::Instance().AllAnswered();
    testing::DialogAnswerer::Instance().Clear();
    QVERIFY2(allAnswered, "a dialog the test expected did not open");
  }

  void OfferedLevelIsAcceptedWithTheKeyboardAndKeptWithItsInput() {
    const std::string side = MakeTapeSide();
    const std::string out = Path("tracks");
    // The expected offer is computed with the same level table the window uses, instead of a fixed
    // number.
    const auto measured = wavesplit::MeasureLevels(side, 2);
    QVERIFY(measured.Table);
    const wavesplit::LevelChoice choice = wavesplit::ChooseLevel(*measured.Table);
    QVERIFY(choice.Found);
    const auto level = static_cast<int>(choice.LevelDb);
    // The level must lie between the noise floor (-60) and the soft passage (-43): the gaps then
    // count as silence and the soft passage does not.
    QVERIFY2(level > -60 && level < -43, qPrintable(QString::number(level)));

    QString reason;
    QString countAtLevel;
    QString countAboveSoft;
    QString description;
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), side);
      platform::SetControlText(window, Id(ControlId::OutputFolder), out);
      const auto answerOffer = [&](QWidget* dialog) {
        reason = OfferText(dialog, LevelOfferId::Reason);
        QCOMPARE(OfferText(dialog, LevelOfferId::Level), QString::number(level));
        countAtLevel = OfferText(dialog, LevelOfferId::Count);
        description = OfferText(dialog, LevelOfferId::Picture);
        // Alt+L reaches the field; a level above the soft passage cuts the second song.
        QTest::keyClick(dialog, Qt::Key_L, Qt::AltModifier);
        QWidget* field = QApplication::focusWidget();
        QCOMPARE(field,
                 static_cast<platform::WindowHandle>(dialog)->Control(Id(LevelOfferId::Level)));
        // -40 is above the soft passage's -43, so it also counts as silence and splits the joined
        // songs: 4 tracks instead of 3.
        ReplaceText(field, "-40");
        countAboveSoft = OfferText(dialog, LevelOfferId::Count);
        // A non-number shows the range message in place of the count and disables Accept.
        ReplaceText(field, "x");
        QCOMPARE(OfferText(dialog, LevelOfferId::Count),
                 QString("Enter a whole number of dB from -200 to 0."));
        QVERIFY(!static_cast<platform::WindowHandle>(dialog)
                     ->Control(Id(LevelOfferId::AcceptButton))
                     ->isEnabled());
        ReplaceText(field, QString::number(level));
        // Back at the measured level, Enter accepts the offer; the analysis then runs with it.
        QTest::keyClick(field, Qt::Key_Return);
      };
      // Two seconds of silence are asked for; the gaps last 2.5 s, so each gap ends a track.
      RunWith(window, ControlId::AnalyzeButton, "2", "2", answerOffer);
      QTRY_VERIFY_WITH_TIMEOUT(ControlString(window, ControlId::Status) ==
                                   QString(" Input file analyzed, 3 separate track(s) were found."),
                               kRunTimeoutMs);
      WaitUntilReady(window);
      QCOMPARE(ControlString(window, ControlId::TrackNames).split("\r\n").size(), 3);
      QCOMPARE(testing::CurrentMainWindow()->SilenceLevel(), std::optional<int>(level));

      // The accepted level is now stored, so no offer opens and the split uses it as its
      // threshold.
      RunWith(window, ControlId::SplitButton, "2", "2");
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Wave split operation complete. 3 file(s) were written."));
      QCOMPARE(testing::CurrentJob().ThresholdDb, std::optional<double>(level));
    });
    QCOMPARE(reason, QString("No digital silence was found: a track ends at 1024 zero bytes in a "
                             "row, and this recording has no such run."));
    QCOMPARE(countAtLevel, QString("3 track(s) at this level."));
    QCOMPARE(countAboveSoft, QString("4 track(s) at this level."));
    QVERIFY2(description.startsWith("3 track(s) at " + QString::number(level) +
                                    " dB. Track 1: from 0:00.0, 0:04.0 long. Track 2: from 0:06."),
             qPrintable(description));
    // The tracks take the names the analysis listed.
    QVERIFY(std::filesystem::exists(out + "/03  tape side - Track [0.04].wav"));
    const std::string saved = SettingsText(Path("Varnolt.ini"));
    // The level is written as a "SilenceLevel=" line of the settings file when the window closes.
    QVERIFY2(saved.find("SilenceLevel=" + std::to_string(level) + "\n") != std::string::npos,
             saved.c_str());

    // After a restart the level is still there for the same input, and the status line
    // says so; another input forgets it.
    const std::string digital = Path("digital.wav");
    // This recording holds real digital silence (3 s between tones), so it splits into 2 tracks
    // with no threshold.
    varnolt::testing::WavBuilder().ToneSeconds(3).SilenceSeconds(3).ToneSeconds(3).WriteTo(digital);
    RunMainWindow([&](platform::WindowHandle window) {
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Ready. Silence: below %1 dB.").arg(level));
      QCOMPARE(testing::CurrentMainWindow()->SilenceLevel(), std::optional<int>(level));
      platform::SetControlText(window, Id(ControlId::InputFile), digital);
      RunWith(window, ControlId::AnalyzeButton, "2", "2");
      QCOMPARE(testing::CurrentJob().ThresholdDb, std::optional<double>());
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Input file analyzed, 2 separate track(s) were found."));
      platform::SetControlText(window, Id(ControlId::InputFile), side);
      // Choosing the tape side again does not bring the level back: it was dropped when another
      // input was used, and it is saved empty.
      QCOMPARE(testing::CurrentMainWindow()->SilenceLevel(), std::optional<int>());
    });
    QVERIFY(SettingsText(Path("Varnolt.ini")).find("SilenceLevel=\n") != std::string::npos);
  }

  void EscapeDeclinesTheOfferAndKeepsNoLevel() {
    const std::string side = MakeTapeSide();
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), side);
      RunWith(window, ControlId::AnalyzeButton, "2", "2", testing::PressEscape());
      // Waits until Escape has been handled, then lets queued events run for 50 ms before checking
      // for readiness.
      QTRY_VERIFY_WITH_TIMEOUT(testing::DialogAnswerer::Instance().AllAnswered(), kRunTimeoutMs);
      QTest::qWait(50);
      WaitUntilReady(window);
      QCOMPARE(ControlString(window, ControlId::Status),
               QString(" Input file analyzed, No tracks were found."));
      QCOMPARE(testing::CurrentMainWindow()->SilenceLevel(), std::optional<int>());
    });
    // A declined offer writes no SilenceLevel key at all, not even an empty one.
    QVERIFY(SettingsText(Path("Varnolt.ini")).find("SilenceLevel") == std::string::npos);
  }

  void WithoutAQuietStretchTheReasonAloneIsShown() {
    const std::string live = Path("live.wav");
    // Eight seconds of continuous tone have no quiet stretch, so no level is offered; only the
    // message box with the reason comes.
    varnolt::testing::WavBuilder().ToneSeconds(8).WriteTo(live);
    QString caption;
    QString text;
    RunMainWindow([&](platform::WindowHandle window) {
      platform::SetControlText(window, Id(ControlId::InputFile), live);
      RunWith(window, ControlId::AnalyzeButton, "2", "1", testing::ReadMessageBox(&caption, &text));
      QTRY_VERIFY_WITH_TIMEOUT(testing::DialogAnswerer::Instance().AllAnswered(), kRunTimeoutMs);
    });
    QCOMPARE(caption, QString("Varnolt"));
    QVERIFY2(text.startsWith("No digital silence was found: a track ends at 1024 zero bytes in a "
                             "row, and this recording has no such run. No level can help: its "
                             "quietest 2 s reach "),
             qPrintable(text));
    // The message ends by comparing the quietest stretch with the music's loudness.
    QVERIFY2(text.endsWith(", as loud as its music."), qPrintable(text));
  }
};

}  // namespace varnolt::app

// Creates the application and runs each private slot as a test.
QTEST_MAIN(varnolt::app::LevelOfferTest)
#include "level_offer_test.moc"
