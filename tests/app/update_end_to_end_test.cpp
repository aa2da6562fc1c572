// From publishing to restart: varnolt-release signs a release of a new version, Python's
// http.server serves it, the real wizard downloads and verifies it, the program's exit
// hand-over starts zsetup, which applies the archive to the application folder and
// restarts the program named by RUN (a stand-in that records that it ran).

#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <filesystem>

#include "app/update_wizard.h"
#include "tests/net/local_settings.h"
#include "tests/net/python_http_server.h"
#include "tests/support/temporary_folder.h"
#include "update/update_constants.h"
#include "window_driver.h"

namespace varnolt::app {
namespace {

using varnolt::testing::ReadFileText;
using varnolt::testing::WriteFileText;

constexpr int kSetupLimitMs = 60000;

// Runs a shell command and returns its standard output; fails the test on a bad exit.
std::string Run(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    output += buffer.data();
  }
  if (pclose(pipe) != 0) {
    QTest::qFail(("command failed: " + command).c_str(), __FILE__, __LINE__);
  }
  return output;
}

std::string StandInProgram(const std::string& version, const std::string& record) {
  return "#!/bin/sh\necho '" + version + "' >> '" + record + "'\n";
}

}  // namespace

class UpdateEndToEndTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void ASignedReleaseIsDownloadedAppliedAndRestarted() {
    varnolt::testing::TemporaryFolder app;
    varnolt::testing::TemporaryFolder release;
    varnolt::testing::TemporaryFolder stage;
    varnolt::testing::TemporaryFolder keys;
    const std::string record = keys / "started.txt";

    // The installed program: the stand-in for version 1.02 and a file the update removes.
    const std::string program = app / "varnolt";
    WriteFileText(program, StandInProgram("1.02", record));
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    WriteFileText(app.Path() / "old.txt", "old");

    // The maker's release: a new stand-in and a new file, packed, signed and served.
    WriteFileText(stage.Path() / "varnolt", StandInProgram("1.03", record));
    std::filesystem::permissions(stage.Path() / "varnolt", std::filesystem::perms::owner_all);
    WriteFileText(stage.Path() / "new.txt", "new");
    Run("tar -czf '" + (release / "varnolt-1.03.tar.gz") + "' -C '" + stage.Path().string() +
        "' varnolt new.txt");
    std::filesystem::copy_file(VARNOLT_ZSETUP, release.Path() / "zsetup");
    WriteFileText(release.Path() / "updater.txt",
                  "[Settings]\r\nStub=http://127.0.0.1/zsetup\r\n\r\n[Varnolt]\r\nVersion=1.03\r\n"
                  "Modified=20250301\r\nLocation=http://127.0.0.1/varnolt-1.03.tar.gz\r\n"
                  "Update1=EXTRACT \"{TEMP}/varnolt-1.03.tar.gz\" \"{APPDIR}\"\r\n"
                  "Update2=DELETE \"{APPDIR}/old.txt\"\r\n");
    const std::string tool = VARNOLT_RELEASE_TOOL;
    std::string publicKey = Run("'" + tool + "' keygen '" + (keys / "maker.key") + "'");
    publicKey.erase(publicKey.find_last_not_of(" \r\n") + 1);
    Run("'" + tool + "' sign '" + (keys / "maker.key") + "' '" + (release / "zsetup") + "' '" +
        (release / "varnolt-1.03.tar.gz") + "' '" + (release / "updater.txt") + "'");
    const net::testing::PythonHttpServer server(release.Path());

    const std::string settings = app / "Varnolt.ini";
    WriteFileText(settings, "[Update]\nServer=127.0.0.1\nPublicKey=" + publicKey + "\n");
    UseSettingsFile(settings);
    UseUpdateWizardEnvironment(
        {program, net::testing::LocalFetchSettings(server.Port()), "/nonexistent-bin-folder"});

    testing::WhenDialogOpens([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    testing::WhenDialogOpens([](QWidget* dialog) {
      auto* wizard = dynamic_cast<platform::WindowHandle>(dialog);
      QVERIFY(wizard != nullptr);
      QTRY_COMPARE_WITH_TIMEOUT(
          testing::ControlString(wizard, update::Id(update::WizardControl::Details)),
          QString("Varnolt version 1.03 (01 Mar 2025)"), 30000);
      testing::Click(wizard, update::Id(update::WizardControl::Next));
      QTRY_COMPARE_WITH_TIMEOUT(
          testing::ControlString(wizard, update::Id(update::WizardControl::Cancel)),
          QString("&Close"), 30000);
      QCOMPARE(testing::ControlString(wizard, update::Id(update::WizardControl::Details)),
               QString());
      testing::Click(wizard, update::Id(update::WizardControl::Cancel));
    });
    update::PendingSetupPath pending;
    QCOMPARE(RunUpdateWizard(nullptr, "Varnolt", "1.02", pending), 2);
    QVERIFY(testing::DialogAnswerer::Instance().AllAnswered());
    QCOMPARE(pending.Path, app / "zsetup");

    // What RunApplication does once the main window is gone.
    QVERIFY(update::LaunchPendingSetup(pending));
    // zsetup works on after it has started the program (REMOVESETUP): wait for its end. The
    // update lock's file stays (it is never removed, see platform/folder_lock.h).
    const std::vector<std::string> expected = {".varnolt-update.lock", "Varnolt.ini", "new.txt",
                                               "varnolt", "zsetup.log"};
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(record) && app.EntryNames() == expected,
                             kSetupLimitMs);
    QCOMPARE(ReadFileText(record), std::string("1.03\n"));  // the new program was started
    QCOMPARE(app.EntryNames(), expected);
    QCOMPARE(ReadFileText(app.Path() / "new.txt"), std::string("new"));
  }
};

}  // namespace varnolt::app

QTEST_MAIN(varnolt::app::UpdateEndToEndTest)
#include "update_end_to_end_test.moc"
