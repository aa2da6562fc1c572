#pragma once

// An application folder, a signed release served by Python's http.server on 127.0.0.1,
// and an update job pointed at both, for the updater's tests.

#include <atomic>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "signed_release.h"
#include "tests/net/local_settings.h"
#include "tests/net/python_http_server.h"
#include "tests/support/temporary_folder.h"
#include "update/update_check.h"
#include "update/update_download.h"
#include "update/update_job.h"

namespace varnolt::update::testing {

inline constexpr char kHost[] = "127.0.0.1";

// Records the events a job reports, in order.
class RecordingEvents : public UpdateEvents {
 public:
  // The outcome is recorded as its integer value.
  void Checked(CheckOutcome outcome) override {
    Events.push_back("checked " + std::to_string(static_cast<int>(outcome)));
  }
  void Offered(const ReleaseOffer& offer) override {
    Offer = offer;
    Events.emplace_back("offered");
  }
  void DownloadBegins(std::uint32_t expectedBytes) override {
    Events.push_back("begins " + std::to_string(expectedBytes));
  }
  // An empty Error after Finished means no failure was reported.
  void Finished(UpdateStatus status, const DownloadFailure& failure) override {
    Events.push_back("finished " + std::to_string(status));
    Error = DownloadFailureText(failure);
  }
  // The OnProgress hook runs after the position is stored, so a test can act at a chosen byte
  // count.
  void SetProgressPosition(std::uint32_t position) override {
    LastPosition = position;
    if (OnProgress) {
      OnProgress(position);
    }
  }
  void ShowDetailsNow(const std::string& text) override { ProgressLines.push_back(text); }
  bool WindowExists() const override { return Exists; }

  std::vector<std::string> Events;
  std::optional<ReleaseOffer> Offer;
  std::string Error;
  std::vector<std::string> ProgressLines;
  std::uint32_t LastPosition = 0;
  bool Exists = true;
  std::function<void(std::uint32_t received)> OnProgress;
};

class UpdateFixture {
 public:
  // The program version 1.02 makes a published 1.03 the newer release. Cancel is attached here,
  // before any server exists.
  UpdateFixture() {
    job.ProductName = "Varnolt";
    job.ProgramVersion = "1.02";
    update::FillJobPaths(job, app / "Varnolt");
    job.Events = &events;
    job.Fetch.Cancel = &cancel;
  }

  // Publishes the release, starts the server (once) and points the job at it.
  void Publish(const ReleaseFiles& files) {
    release = files;
    WriteSignedRelease(releaseFolder.Path(), files, kHost, key);
    // The server starts only on the first Publish. LocalFetchSettings replaces all of Fetch, so
    // Cancel has to be attached again afterwards.
    if (!server) {
      server.emplace(releaseFolder.Path());
      job.Fetch = net::testing::LocalFetchSettings(server->Port());
      job.Fetch.Cancel = &cancel;
    }
  }

  UpdateServer Server() const { return {kHost, key.PublicKeyBase64()}; }

  // Any critical flag the check reports is discarded.
  CheckOutcome Check() {
    bool critical = false;
    return CheckForUpdate(job, Server(), critical);
  }

  varnolt::testing::TemporaryFolder app;
  varnolt::testing::TemporaryFolder releaseFolder;
  SigningKey key;
  ReleaseFiles release;
  std::optional<net::testing::PythonHttpServer> server;
  RecordingEvents events;
  std::atomic<bool> cancel{false};
  // The job is declared last, so it is destroyed before events and cancel, which it points to.
  UpdateJob job;
};

}  // namespace varnolt::update::testing
