#pragma once

// An application folder, a signed release served by Python's http.server on 127.0.0.1,
// and an update job pointed at both, for the updater's tests.

#include <optional>
#include <string>
#include <vector>

#include "signed_release.h"
#include "tests/net/local_settings.h"
#include "tests/net/python_http_server.h"
#include "tests/support/temporary_folder.h"
#include "update/update_check.h"
#include "update/update_job.h"

namespace varnolt::update::testing {

inline constexpr char kHost[] = "127.0.0.1";

// Records what the download thread does to the window.
class RecordingWizardView : public UpdateWizardView {
 public:
  void SetText(int id, const std::string& text) override { Texts.emplace_back(id, text); }
  void ShowControl(int id, bool shown) override {
    Events.push_back((shown ? "show " : "hide ") + std::to_string(id));
  }
  void EnableControl(int id, bool enabled) override {
    Events.push_back((enabled ? "enable " : "disable ") + std::to_string(id));
  }
  void ResetProgress(std::uint32_t maximum) override {
    Events.push_back("range " + std::to_string(maximum));
  }
  void MakeDefaultAndFocus(int id) override { Events.push_back("default " + std::to_string(id)); }
  void SetProgressPosition(std::uint32_t position) override { LastPosition = position; }
  void ShowDetailsNow(const std::string& text) override { ProgressLines.push_back(text); }
  bool WindowExists() const override { return Exists; }

  // The last text given to the control.
  std::string TextOf(int id) const {
    for (auto it = Texts.rbegin(); it != Texts.rend(); ++it) {
      if (it->first == id) {
        return it->second;
      }
    }
    return {};
  }

  std::vector<std::pair<int, std::string>> Texts;
  std::vector<std::string> Events;
  std::vector<std::string> ProgressLines;
  std::uint32_t LastPosition = 0;
  bool Exists = true;
};

class UpdateFixture {
 public:
  UpdateFixture() {
    job.ProductName = "Varnolt";
    job.ProgramVersion = "1.02";
    update::FillJobPaths(job, app / "Varnolt");
    job.Dialog = &view;
    job.PendingSetup = &pending;
  }

  // Publishes the release, starts the server (once) and points the job at it.
  void Publish(const ReleaseFiles& files) {
    release = files;
    WriteSignedRelease(releaseFolder.Path(), files, kHost, key);
    if (!server) {
      server.emplace(releaseFolder.Path());
      job.Fetch = net::testing::LocalFetchSettings(server->Port());
    }
  }

  UpdateServer Server() const { return {kHost, key.PublicKeyBase64()}; }

  CheckOutcome Check() {
    bool critical = false;
    return CheckForUpdate(job, Server(), critical);
  }

  varnolt::testing::TemporaryFolder app;
  varnolt::testing::TemporaryFolder releaseFolder;
  SigningKey key;
  ReleaseFiles release;
  std::optional<net::testing::PythonHttpServer> server;
  RecordingWizardView view;
  PendingSetupPath pending;
  UpdateJob job;
};

}  // namespace varnolt::update::testing
