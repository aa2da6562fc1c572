// The update wizard, driven with real key and mouse events against signed releases on
// local servers: its dialogs and texts, the failures before the dialog, a download and
// its failures, closing during a download, a double Next, and a second Update.

#include "app/update_wizard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>

#include "tests/net/local_settings.h"
#include "tests/net/python_http_server.h"
#include "tests/net/scripted_server.h"
#include "tests/support/temporary_folder.h"
#include "tests/update/signed_release.h"
#include "update/update_constants.h"
#include "update/verification.h"
#include "window_driver.h"

namespace varnolt::app {
namespace {

using testing::Control;
using testing::ControlString;
using testing::ReadMessageBox;
using testing::WhenDialogOpens;
using update::testing::ReleaseFiles;
using update::testing::SigningKey;
using varnolt::testing::ReadFileText;
using varnolt::testing::WriteFileText;

// Bounds each wait on the check and on the download thread, so a stalled wizard fails the test
// inside its QTRY loop instead of hanging the run.
constexpr int kDownloadTimeoutMs = 20000;
// The title every question box, message box and the wizard itself must carry in these tests.
constexpr char kCaption[] = "Ombrelay Update Server";
// Passed as the installed bin folder so that no executable in a temporary folder counts as a
// package-manager copy; only the "installed" row passes the application folder instead.
constexpr char kNoInstalledBinFolder[] = "/nonexistent-bin-folder";
// Written with plain "\n"; the tests turn each into "\r\n" before comparing, since the wizard's
// Message control shows CRLF line breaks.
constexpr char kWelcome[] =
    "Welcome to the automatic software update server. From here you can download the latest "
    "updates automatically without the hassle of locating updates as with other software.\n\n";

// Records a test failure when the opened dialog is not the wizard's window type; the cast result
// is returned either way.
platform::WindowHandle AsWizard(QWidget* dialog) {
  auto* wizard = dynamic_cast<platform::WindowHandle>(dialog);
  if (wizard == nullptr) {
    QTest::qFail("the update wizard did not open", __FILE__, __LINE__);
  }
  return wizard;
}

// qobject_cast yields nullptr when the control is not a QLabel, so callers use it only for the
// Title and Details controls.
QLabel* Label(platform::WindowHandle wizard, int id) {
  return qobject_cast<QLabel*>(Control(wizard, id));
}

// Presses OK in the question box, after checking it.
testing::DialogAnswer AcceptQuestion() {
  return [](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), QString(kCaption));
    QCOMPARE(box->text(),
             QString("Do you want to connect to the internet and check for Varnolt updates?"));
    QCOMPARE(box->icon(), QMessageBox::Question);
    // Return activates the box's default button; the answer queued after this one then receives
    // the wizard's own dialog.
    QTest::keyClick(box, Qt::Key_Return);
  };
}

// Waits in the wizard until its check has ended with an offer or the up-to-date news.
void WaitForCheck(platform::WindowHandle wizard) {
  // Both the offer and the up-to-date text begin with the welcome paragraph, while the pending
  // check shows "Connecting...", so the prefix tells an ended check from one still running.
  QTRY_VERIFY_WITH_TIMEOUT(
      ControlString(wizard, update::Id(update::WizardControl::Message)).startsWith("Welcome"),
      kDownloadTimeoutMs);
}

// Reads the message box that follows the wizard's dialog when its check ends without an
// offer. Given the dialog itself (still checking), it answers the box that opens once
// the dialog has closed, which happens only after this answer has returned.
testing::DialogAnswer ReadMessageAfterCheck(QString* caption, QString* text,
                                            QMessageBox::Icon* icon = nullptr) {
  // The pointers are captured by value; the strings and icon they point to must outlive the wizard
  // run that fills them.
  return [=](QWidget* dialog) {
    // A non-box dialog here is the wizard still checking; AsWizard confirms that before the
    // follow-up answer is queued.
    if (qobject_cast<QMessageBox*>(dialog) == nullptr) {
      AsWizard(dialog);
      // Queuing the box's answer only now keeps the answer queue in opening order: the wizard gets
      // no key press and closes by itself once the check fails.
      testing::WhenDialogOpens(testing::ReadMessageBox(caption, text, icon));
      return;
    }
    // When the failure box opens without the wizard before it, it is read at once.
    testing::ReadMessageBox(caption, text, icon)(dialog);
  };
}

// Waits in the wizard until the download thread has finished (Cancel became "&Close").
void WaitForFinished(platform::WindowHandle wizard) {
  // The ampersand matters: only a finished thread shows "&Close", while an offer shows "Cancel"
  // and the up-to-date layout shows "Close", so neither earlier state satisfies this wait.
  QTRY_COMPARE_WITH_TIMEOUT(ControlString(wizard, update::Id(update::WizardControl::Cancel)),
                            QString("&Close"), kDownloadTimeoutMs);
  // Focus on Cancel is what lets a later Return on the focus widget press Close.
  QTRY_VERIFY(Control(wizard, update::Id(update::WizardControl::Cancel))->hasFocus());
}

// A socket of 127.0.0.1 that listens but never accepts: a connection lands in its
// backlog and no byte ever comes back.
class SilentListener {
 public:
  SilentListener() {
    // SOCK_CLOEXEC keeps the descriptor out of processes the tests start, so no child holds the
    // port open.
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so bind takes any free loopback port and getsockname reads the chosen
    // one back into the same address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    // A backlog of one is enough: the client's handshake completes inside the kernel and, with
    // accept never called, it waits for a reply that never arrives.
    if (::bind(descriptor_, generic, length) != 0 || ::listen(descriptor_, 1) != 0 ||
        ::getsockname(descriptor_, generic, &length) != 0) {
      QTest::qFail("the silent listener could not be set up", __FILE__, __LINE__);
    }
    // getsockname fills sin_port in network byte order; ntohs turns it into the number given to
    // PointAt.
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(descriptor_); }
  // Copying is deleted because two copies would close the same descriptor twice.
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int descriptor_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

// QTest runs each private slot between init and cleanup, so every test starts from fresh folders,
// a fresh server and an empty pending path.
class UpdateWizardTest : public QObject {
  Q_OBJECT

 private:
  // Held in optionals so that init can emplace new folders and a new server for each test; emplace
  // destroys the previous object first.
  std::optional<varnolt::testing::TemporaryFolder> app_;
  std::optional<varnolt::testing::TemporaryFolder> release_;
  // Serves the release folder; declared after release_, so on destruction the server goes before
  // the folder it serves.
  std::optional<net::testing::PythonHttpServer> server_;
  // One key for the whole test object; init writes its public half into every settings file, so
  // each release published with it verifies.
  SigningKey key_;
  // The last published files, kept so tests can compare served bytes and archive names with what
  // reaches the disk.
  ReleaseFiles files_;
  // Filled by RunWizard with the setup program's path after a completed download, and left empty
  // otherwise.
  update::PendingSetupPath pending_;

  std::string AppPath(const char* name) const { return *app_ / name; }

  void Publish(const ReleaseFiles& files) {
    files_ = files;
    // The host passed here is the one the signed files name for their downloads, matching the
    // Server entry written by init.
    update::testing::WriteSignedRelease(release_->Path(), files, "127.0.0.1", key_);
  }

  // The application folder's entries (the settings file and the update lock aside).
  std::vector<std::string> AppEntries() const {
    std::vector<std::string> names = app_->EntryNames();
    std::erase(names, "Varnolt.ini");
    // std::erase removes every equal name, and leaves the list as it was when a name is absent.
    std::erase(names, ".varnolt-update.lock");
    return names;
  }

  void PointAt(std::uint16_t port, const std::string& executable = {}) {
    // An empty executable defaults to "varnolt" in the application folder; that file need not
    // exist for the wizard to run.
    UseUpdateWizardEnvironment({executable.empty() ? AppPath("varnolt") : executable,
                                net::testing::LocalFetchSettings(port), kNoInstalledBinFolder});
  }

  // Runs the wizard over no owner, as the Update command does over the main window.
  int RunWizard() { return RunUpdateWizard(nullptr, "Varnolt", "1.02", pending_); }

 private Q_SLOTS:
  void init() {
    app_.emplace();
    release_.emplace();
    server_.emplace(release_->Path());
    // Reset so that a path left by an earlier test cannot satisfy a later check.
    pending_ = {};
    const std::string settings = AppPath("Varnolt.ini");
    UseSettingsFile(settings);
    WriteFileText(settings,
                  "[Update]\nServer=127.0.0.1\nPublicKey=" + key_.PublicKeyBase64() + "\n");
    // Every test starts against the file server; tests that need a stalling or scripted server
    // point the wizard elsewhere afterwards.
    PointAt(server_->Port());
    // The default files give a valid signed offer of 1.03 against the running 1.02.
    Publish(ReleaseFiles{});
  }

  void cleanup() {
    // Read before Clear, since Clear drops the unanswered answers this check counts; clearing
    // before QVERIFY2 keeps a failing test's leftovers out of the next test.
    const bool allAnswered = testing::DialogAnswerer::Instance().AllAnswered();
    testing::DialogAnswerer::Instance().Clear();
    QVERIFY2(allAnswered, "a dialog the test expected did not open");
  }

  void UpToDateShowsOnlyClose() {
    ReleaseFiles files;
    // "1.020" against the running "1.02": the test expects no offer, so the wizard must not rank
    // this version as newer.
    files.Version = "1.020";
    Publish(files);
    WhenDialogOpens(AcceptQuestion());
    WhenDialogOpens([this](QWidget* dialog) {
      const platform::WindowHandle wizard = AsWizard(dialog);
      WaitForCheck(wizard);
      QCOMPARE(wizard->windowTitle(), QString(kCaption));
      QCOMPARE(
          ControlString(wizard, update::Id(update::WizardControl::Message)),
          QString(kWelcome).replace("\n", "\r\n") +
              "Currently there are no new updates for Varnolt, please try again another time.");
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Next))->isVisible());
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Next))->isEnabled());
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Restart))->isVisible());
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Progress))->isVisible());
      // The up-to-date layout has no Details control at all, unlike the offer.
      QVERIFY(Control(wizard, update::Id(update::WizardControl::Details)) == nullptr);
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Cancel)), QString("Close"));
      // The check's temporary file exists while the dialog is shown; the empty AppEntries after
      // the run shows that closing removes it.
      QVERIFY(std::filesystem::exists(AppPath("updater1.tmpdat")));  // open while shown
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Result 0: nothing was downloaded.
    QCOMPARE(RunWizard(), 0);
    QCOMPARE(AppEntries(), std::vector<std::string>{});
  }

  void OfferDescribesTheRelease_data() {
    QTest::addColumn<int>("critical");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("availability");
    QTest::addColumn<QString>("details");
    // Critical 0 and size 0 leave out both the critical sentence and the size suffix.
    QTest::newRow("plain") << 0 << 0 << "There is a new update package available for Varnolt!"
                           << "Varnolt version 1.03 (15 Mar 2005)";
    // 2048 * 1024 = 2097152 bytes is shown as "2048 kb.", the size divided by 1024; Critical 2
    // adds the recommendation sentence.
    QTest::newRow("critical with size")
        << 2 << 2048 * 1024
        << "There is a new update package available for Varnolt! This is a critical update and "
           "it is recommended that you download it."
        << "Varnolt version 1.03 (15 Mar 2005), 2048 kb.";
  }

  void OfferDescribesTheRelease() {
    QFETCH(int, critical);
    QFETCH(int, size);
    QFETCH(QString, availability);
    QFETCH(QString, details);
    ReleaseFiles files;
    files.Critical = critical;
    files.Size = size;
    Publish(files);
    WhenDialogOpens(AcceptQuestion());
    WhenDialogOpens([&](QWidget* dialog) {
      const platform::WindowHandle wizard = AsWizard(dialog);
      WaitForCheck(wizard);
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Message)),
               QString(kWelcome).replace("\n", "\r\n") + availability +
                   "\r\nPlease click 'Next' to continue with the update...");
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Details)), details);
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Title)),
               QString("   Update Varnolt"));
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Next)), QString("&Next >"));
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Cancel)), QString("Cancel"));
      // Next is the default button on an offer, so Return moves the wizard forward.
      QVERIFY(qobject_cast<QPushButton*>(Control(wizard, update::Id(update::WizardControl::Next)))
                  ->isDefault());
      auto* restart =
          qobject_cast<QCheckBox*>(Control(wizard, update::Id(update::WizardControl::Restart)));
      // Restart is checked by default; the download tests uncheck it to get result 1 instead of 2.
      QVERIFY(restart->isChecked() && restart->isEnabled() && restart->isVisible());
      QCOMPARE(restart->text(), QString("&Restart program after completion"));
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Progress))->isVisible());
      const QFont banner = Label(wizard, update::Id(update::WizardControl::Title))->font();
      QCOMPARE(banner.family(), QString("Times New Roman"));
      QCOMPARE(banner.pixelSize(), 20);
      QVERIFY(banner.bold());
      const QFont detailsFont = Label(wizard, update::Id(update::WizardControl::Details))->font();
      QCOMPARE(detailsFont.family(), QString("Arial"));
      QCOMPARE(detailsFont.pixelSize(), 12);
      QVERIFY(detailsFont.bold());
      const QPalette colours = Label(wizard, update::Id(update::WizardControl::Title))->palette();
      QCOMPARE(colours.color(QPalette::WindowText), QColor(Qt::black));
      QCOMPARE(colours.color(QPalette::Window), QColor(Qt::white));
      // Cancelling the offer downloads nothing, hence result 0 and an empty folder.
      testing::Click(wizard, update::Id(update::WizardControl::Cancel));
    });
    QCOMPARE(RunWizard(), 0);
    QCOMPARE(AppEntries(), std::vector<std::string>{});
  }

  void FailuresBeforeTheDialog_data() {
    QTest::addColumn<QString>("descriptor");  // "" removes it; "-" keeps the signed one
    QTest::addColumn<bool>("signature");
    QTest::addColumn<QString>("message");
    // The empty descriptor removes updater.txt from the server, so the first fetch fails.
    QTest::newRow("no descriptor")
        << "" << true << "Could not locate the setup script on server. Try again later.";
    // A descriptor without the setup program's section, signed again, so the failure is in its
    // content and not its signature.
    QTest::newRow("no setup program")
        << "[Varnolt]\nVersion=1.03\n"
        << true << "Could not locate 'zsetup' on server. Try again later.";
    // A descriptor that names the setup program but holds no section for the product.
    QTest::newRow("no product") << "[Settings]\nStub=http://127.0.0.1/zsetup\n"
                                << true
                                << "Could not find any update information on this product. It "
                                   "may be unsupported.";
    // "-" keeps the signed descriptor and only removes its signature file.
    QTest::newRow("no signature") << "-" << false
                                  << "The update information on the server could not be verified. "
                                     "Try again later.";
  }

  void FailuresBeforeTheDialog() {
    QFETCH(QString, descriptor);
    QFETCH(bool, signature);
    QFETCH(QString, message);
    const std::filesystem::path served = release_->Path();
    if (descriptor.isEmpty()) {
      std::filesystem::remove(served / "updater.txt");
    } else if (descriptor != "-") {
      WriteFileText(served / "updater.txt", descriptor.toStdString());
      // Each rewritten descriptor is signed afresh with key_, so these rows reach the content
      // checks.
      update::testing::SignDescriptor(served, key_);
    }
    if (!signature) {
      std::filesystem::remove(served / "updater.txt.sig");
    }
    QString caption;
    QString text;
    // Starting at NoIcon makes a box that was never read fail the Information comparison.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenDialogOpens(AcceptQuestion());
    WhenDialogOpens(ReadMessageAfterCheck(&caption, &text, &icon));
    QCOMPARE(RunWizard(), 0);
    QCOMPARE(caption, QString(kCaption));
    QCOMPARE(text, message);
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(AppEntries(), std::vector<std::string>{});
  }

  void CancelInTheQuestionFetchesNothing() {
    std::filesystem::remove(release_->Path() / "updater.txt");  // a fetch would fail loudly
    // Escape rejects the question; as the wizard never opens, no answer for it is queued.
    WhenDialogOpens(testing::PressEscape());
    QCOMPARE(RunWizard(), 0);
    QCOMPARE(AppEntries(), std::vector<std::string>{});
  }

  // Next twice in a row starts one download; it completes, the second Update only says so.
  void ADownloadCompletesOnceAndASecondUpdateOnlySaysSo() {
    // Starts at -1 so an unset result can't pass as any real wizard result.
    int result = -1;
    WhenDialogOpens(AcceptQuestion());
    WhenDialogOpens([](QWidget* dialog) {
      const platform::WindowHandle wizard = AsWizard(dialog);
      WaitForCheck(wizard);
      // Unchecking Restart is what makes a completed download give result 1 instead of 2.
      testing::Click(wizard, update::Id(update::WizardControl::Restart));  // restart later
      testing::Click(wizard, update::Id(update::WizardControl::Next));
      // A second press that reaches Next anyway (it hides with the first) starts nothing,
      // and an Enter after it neither starts nor cancels anything.
      QMetaObject::invokeMethod(Control(wizard, update::Id(update::WizardControl::Next)), "click");
      QTest::keyClick(dialog, Qt::Key_Return);
      WaitForFinished(wizard);
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Message)),
               QString("Completed downloading update package. \r\n\r\nYou must exit and restart "
                       "the application for the changes to take effect."));
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Details)), QString());
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Progress))->isVisible());
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Restart))->isEnabled());
      QVERIFY(qobject_cast<QPushButton*>(Control(wizard, update::Id(update::WizardControl::Cancel)))
                  ->isDefault());
      // Focus sits on Cancel once finished, so this Return presses Close.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // Close
    });
    result = RunWizard();
    // Result 1: downloaded, restart left for later.
    QCOMPARE(result, 1);
    QCOMPARE(pending_.Path, AppPath("zsetup"));
    const std::vector<std::string> entries = AppEntries();
    // The download folder (named with an "STP" prefix) and the setup program, nothing else.
    QCOMPARE(entries.size(), std::size_t{2});  // the setup program and one download folder
    QCOMPARE(entries[1], std::string("zsetup"));
    QVERIFY(entries[0].starts_with("STP"));
    // The stored setup program is the served setup bytes followed by a fixed suffix written as a
    // hex text, compared exactly.
    QCOMPARE(ReadFileText(AppPath("zsetup")),
             files_.SetupBytes + "534C45455020330D0A52454D4F56455345545550" + "00000028");

    QString caption;
    QString text;
    WhenDialogOpens(ReadMessageBox(&caption, &text));
    // The pending download is found at once, so only one box opens and no question is asked.
    QCOMPARE(RunWizard(), 0);
    QCOMPARE(text, QString("You have already performed the update download. Restart the "
                           "application to complete the update."));
    QCOMPARE(caption, QString(kCaption));

    // A second copy in the same folder, while the first one's update waits for its setup
    // program (the lock goes with it), is told so, and nothing of the first is touched:
    // not even a description now served unsigned reaches the disk.
    std::filesystem::remove(release_->Path() / "updater.txt.sig");
    WriteFileText(release_->Path() / "updater.txt", "[Settings]\nStub=http://127.0.0.1/x\n");
    update::PendingSetupPath secondCopy;
    WhenDialogOpens(ReadMessageBox(&caption, &text));
    // A fresh pending path, so an unchanged empty path proves this run set nothing.
    QCOMPARE(RunUpdateWizard(nullptr, "Varnolt", "1.02", secondCopy), 0);
    QCOMPARE(text, QString("Another update of Varnolt in this folder is under way. Try again "
                           "once it has finished."));
    QCOMPARE(caption, QString(kCaption));
    // The folder and the setup program must be exactly as the first download left them.
    QCOMPARE(AppEntries(), entries);
    QCOMPARE(ReadFileText(AppPath("zsetup")),
             files_.SetupBytes + "534C45455020330D0A52454D4F56455345545550" + "00000028");
    QCOMPARE(secondCopy.Path, std::string());
  }

  // Copies that must not be updated where they run say why in one box and touch nothing.
  void RefusedCopiesSayWhyAndTouchNothing_data() {
    QTest::addColumn<QString>("executable");  // "installed": in the installed bin folder
    QTest::addColumn<QString>("message");
    // With the application folder passed as the installed bin folder, the executable lies in it
    // and counts as package-installed.
    QTest::newRow("installed") << "installed"
                               << "This copy of Varnolt was installed by the system's package "
                                  "manager and is updated by it. Use the package manager to "
                                  "update it.";
    // The folder does not exist, so it cannot be written.
    QTest::newRow("unwritable folder")
        << "/nonexistent-folder/varnolt"
        << "The folder of this copy of Varnolt cannot be written, so it cannot be updated here. "
           "Try again as the user who owns the folder.";
    // A single 2100-character path component makes the folder's path too long.
    QTest::newRow("path too long") << QString("/tmp/") + QString(2100, 'p') + "/varnolt"
                                   << "This copy of Varnolt cannot be updated: the path of its "
                                      "folder is too long. Move it to a folder with a shorter "
                                      "path and try again.";
  }

  void RefusedCopiesSayWhyAndTouchNothing() {
    QFETCH(QString, executable);
    QFETCH(QString, message);
    // Taken with the settings file and lock included, so the final comparison also catches a lock
    // file created by the refusal.
    const std::vector<std::string> before = app_->EntryNames();
    UseUpdateWizardEnvironment(
        {executable == "installed" ? AppPath("varnolt") : executable.toStdString(),
         net::testing::LocalFetchSettings(server_->Port()),
         executable == "installed" ? app_->Path().string() : kNoInstalledBinFolder});
    QString caption;
    QString text;
    // Only one answer is queued: the refusal comes before the question box.
    WhenDialogOpens(ReadMessageBox(&caption, &text));
    QCOMPARE(RunWizard(), 0);
    QCOMPARE(text, message);
    QCOMPARE(caption, QString(kCaption));
    QCOMPARE(app_->EntryNames(), before);  // no lock file either
  }

  // A server that drips the description, or a listener that never accepts: the window
  // keeps running its event loop while the check waits, and Cancel ends the check well
  // within a second, without a message and without leaving anything.
  void CancelEndsAHangingCheck_data() {
    QTest::addColumn<bool>("accepts");
    // Replies one byte every 200 ms, so the whole reply takes well over 20 s.
    QTest::newRow("dripping server") << true;
    // The connection completes in the backlog and nothing is ever read or written.
    QTest::newRow("listener that never accepts") << false;
  }

  void CancelEndsAHangingCheck() {
    QFETCH(bool, accepts);
    std::optional<net::testing::ScriptedServer> dripping;
    std::optional<SilentListener> silent;
    if (accepts) {
      dripping.emplace([](net::testing::ServerConnection& connection) {
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x');
        // The reply is about 140 bytes with headers, roughly 28 s at this pace, far past the
        // two-second bound for Cancel.
        connection.SendInPieces(reply, 1, std::chrono::milliseconds(200));
      });
      PointAt(dripping->Port());
    } else {
      silent.emplace();
      PointAt(silent->Port());
    }
    WhenDialogOpens(AcceptQuestion());
    WhenDialogOpens([](QWidget* dialog) {
      const platform::WindowHandle wizard = AsWizard(dialog);
      // While the check is still waiting, the Message control shows the connecting text.
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Message)),
               QString("Connecting to our remote server and checking for updates, please "
                       "wait..."));
      int ticks = 0;
      QTimer ticker;
      QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
      ticker.start(10);
      // At 10 ms per tick, 20 ticks need about 200 ms of timer events, which arrive only if the
      // event loop keeps running while the check waits.
      QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20, 5000);  // the loop runs while the check waits
      QVERIFY(dialog->isVisible());
      // A QPointer turns null if the dialog is deleted, so either deletion or hiding counts as
      // closed.
      const QPointer<QWidget> alive(dialog);
      QTest::keyClick(dialog, Qt::Key_Escape);
      QTRY_VERIFY_WITH_TIMEOUT(alive.isNull() || !alive->isVisible(), 2000);
    });
    // No message box answer is queued, so a cancelled check must end without one.
    QCOMPARE(RunWizard(), 0);
    QCOMPARE(AppEntries(), std::vector<std::string>{});
  }

  // A release whose archive changed after signing: the wizard reports it and keeps nothing.
  void AnArchiveThatFailsVerificationLeavesNothing() {
    // Appending one byte after signing makes the archive's signature check fail.
    WriteFileText(release_->Path() / files_.ArchiveName, files_.ArchiveBytes + "x");
    WhenDialogOpens(AcceptQuestion());
    WhenDialogOpens([](QWidget* dialog) {
      const platform::WindowHandle wizard = AsWizard(dialog);
      WaitForCheck(wizard);
      testing::Click(wizard, update::Id(update::WizardControl::Next));
      WaitForFinished(wizard);
      QCOMPARE(ControlString(wizard, update::Id(update::WizardControl::Details)),
               QString("Error: Downloaded update failed verification."));
      QVERIFY(ControlString(wizard, update::Id(update::WizardControl::Message))
                  .startsWith("The software could not be updated at this time."));
      testing::Click(wizard, update::Id(update::WizardControl::Cancel));
    });
    QCOMPARE(RunWizard(), 0);
    // A failed verification leaves no pending setup path.
    QCOMPARE(pending_.Path, std::string());
    QCOMPARE(AppEntries(), std::vector<std::string>{});
  }

  // Esc while the setup program streams in: the transfer stops, the thread ends against a
  // job that still exists, and nothing stays behind.
  void ClosingDuringADownloadStopsItAndCleansUp() {
    // The signed descriptor and signature are read from the file server's folder so the scripted
    // server serves exactly the signed bytes.
    const std::string descriptor = ReadFileText(release_->Path() / "updater.txt");
    const std::string signature = ReadFileText(release_->Path() / "updater.txt.sig");
    // The declared length of the setup program; the progress bar's maximum must equal it.
    constexpr std::size_t kSetupLength = 50'000'000;
    net::testing::ScriptedServer slow([&](net::testing::ServerConnection& connection) {
      // The server has read the request before this handler runs, so the last one recorded is the
      // current one.
      const std::string request = slow.Requests().back();  // read by the server already
      const auto reply = [&](const std::string& body, std::size_t length) {
        connection.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) +
                        "\r\n\r\n");
        connection.Send(body);
      };
      // The trailing space in each prefix keeps "/updater.txt" from matching the signature's path.
      if (request.starts_with("GET /updater.txt.sig ")) {
        reply(signature, signature.size());
      } else if (request.starts_with("GET /updater.txt ")) {
        reply(descriptor, descriptor.size());
      } else if (request.starts_with("GET /zsetup ")) {
        // Trickles the body, far slower than its length needs, until the client leaves.
        connection.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kSetupLength) +
                        "\r\n\r\n");
        const std::string piece(1000, 's');
        // At most half the declared length, 1000 bytes every 5 ms: 25,000 pieces taking over 125
        // s, so the transfer never completes within the test.
        for (std::size_t sent = 0; sent < kSetupLength / 2; sent += piece.size()) {
          // A false return means the client has gone; the loop then ends so the handler can
          // finish.
          if (!connection.SendInPieces(piece, piece.size(), std::chrono::milliseconds(5))) {
            break;
          }
        }
      } else {
        // Any other request gets the archive.
        reply(files_.ArchiveBytes, files_.ArchiveBytes.size());
      }
    });
    PointAt(slow.Port());
    WhenDialogOpens(AcceptQuestion());
    WhenDialogOpens([](QWidget* dialog) {
      const platform::WindowHandle wizard = AsWizard(dialog);
      WaitForCheck(wizard);
      testing::Click(wizard, update::Id(update::WizardControl::Next));
      // The details text starts with this once the setup program's transfer has begun.
      QTRY_VERIFY_WITH_TIMEOUT(ControlString(wizard, update::Id(update::WizardControl::Details))
                                   .startsWith("Downloading, zsetup, "),
                               kDownloadTimeoutMs);
      QVERIFY(Control(wizard, update::Id(update::WizardControl::Progress))->isVisible());
      QVERIFY(!Control(wizard, update::Id(update::WizardControl::Next))->isVisible());
      QCOMPARE(
          qobject_cast<QProgressBar*>(Control(wizard, update::Id(update::WizardControl::Progress)))
              ->maximum(),
          static_cast<int>(kSetupLength));
      const QPointer<QWidget> alive(dialog);
      QTest::keyClick(dialog, Qt::Key_Escape);
      QTRY_VERIFY_WITH_TIMEOUT(alive.isNull() || !alive->isVisible(), 2000);
    });
    QCOMPARE(RunWizard(), 0);
    // A download stopped by Esc leaves no pending setup path.
    QCOMPARE(pending_.Path, std::string());
    QCOMPARE(AppEntries(), std::vector<std::string>{});
  }

  // The Update command: a completed download with restart closes the main window, whose
  // settings save keeps the [Update] section as it was.
  void UpdateCommandClosesTheWindowOnResultTwo() {
    const std::string before = ReadFileText(AppPath("Varnolt.ini"));
    bool closed = false;
    WhenDialogOpens(AcceptQuestion());
    // Restart stays checked, so the completed download gives result 2 and the closing text about
    // restarting.
    WhenDialogOpens([](QWidget* dialog) {
      const platform::WindowHandle wizard = AsWizard(dialog);
      WaitForCheck(wizard);
      testing::Click(wizard, update::Id(update::WizardControl::Next));
      WaitForFinished(wizard);
      QVERIFY(ControlString(wizard, update::Id(update::WizardControl::Message))
                  .endsWith("This application will now be restarted to complete setup."));
      testing::Click(wizard, update::Id(update::WizardControl::Cancel));
    });
    testing::RunMainWindow([&closed](platform::WindowHandle window) {
      QPointer<QWidget> alive(window);
      testing::Click(window, ControlId::UpdateButton);
      // The check runs right after the click returns, so the window must already be deleted or
      // hidden.
      closed = alive.isNull() || !alive->isVisible();
    });
    QVERIFY(closed);
    const std::string after = ReadFileText(AppPath("Varnolt.ini"));
    // The text saved before must appear unchanged inside the new file, and "[Settings]" shows that
    // the save on close actually ran.
    QVERIFY(after.find(before) != std::string::npos);
    QVERIFY(after.find("[Settings]") != std::string::npos);  // the save did run
  }
};

}  // namespace varnolt::app

// QTEST_MAIN creates the application object and runs every private slot, with init and cleanup
// around each.
QTEST_MAIN(varnolt::app::UpdateWizardTest)
#include "update_wizard_test.moc"
