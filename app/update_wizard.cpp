#include "app/update_wizard.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <thread>

#include "app/settings_file.h"
#include "platform/file.h"
#include "platform/process_info.h"
#include "platform/qt/system_dialogs.h"
#include "update/texts.h"
#include "update/update_check.h"
#include "update/update_constants.h"
#include "update/update_download.h"
#include "update/update_job.h"
#include "update_script/update_script.h"
#include "varnolt/product.h"

namespace varnolt::app {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::WindowHandle;
using namespace update;  // the wizard's ids and texts

constexpr int kWizardWidth = 280;
constexpr int kWizardHeight = 155;
constexpr platform::Colour kBannerText{0, 0, 0};
constexpr platform::Colour kBannerBackground{255, 255, 255};
constexpr char kLineBreak[] = "\r\n";
const platform::FontRequest kBannerFont{"Times New Roman", platform::FontFamily::Serif, 20, true};
const platform::FontRequest kDetailsFont{"Arial", platform::FontFamily::SansSerif, 12, true};

// The controls in creation (and tab) order; texts that depend on the release are filled in.
// clang-format off
const ControlTemplate kNextButton{Id(WizardControl::Next), ControlKind::PushButton, kNextText,
    170, 135, 50, 15, platform::kDefaultButton | platform::kTabStop, ""};
const ControlTemplate kCancelButton{Id(WizardControl::Cancel), ControlKind::PushButton, kCancelText,
    223, 135, 50, 15, platform::kTabStop, ""};
const ControlTemplate kBanner{Id(WizardControl::Title), ControlKind::StaticText, "",
    0, 0, 280, 25, platform::kCenterVertically, ""};
const ControlTemplate kBannerLine{platform::kIdNone, ControlKind::EtchedLine, "",
    0, 25, 285, 3, platform::kStyleNone, ""};
const ControlTemplate kRestartBox{Id(WizardControl::Restart), ControlKind::CheckBox, kRestartText,
    7, 140, 120, 10, platform::kTabStop, ""};
const ControlTemplate kMessage{Id(WizardControl::Message), ControlKind::StaticText, "",
    7, 35, 260, 57, platform::kStyleNone, ""};
const ControlTemplate kProgress{Id(WizardControl::Progress), ControlKind::ProgressBar, "",
    7, 92, 266, 10, platform::kStyleNone, ""};
const ControlTemplate kDetails{Id(WizardControl::Details), ControlKind::StaticText, "",
    7, 105, 280, 15, platform::kCenterVertically, ""};
const ControlTemplate kButtonLine{platform::kIdNone, ControlKind::EtchedLine, "",
    7, 128, 266, 2, platform::kStyleNone, ""};
// clang-format on

UpdateWizardEnvironment& Environment() {
  static UpdateWizardEnvironment environment;
  return environment;
}

struct WizardSession;
void OnChecked(WizardSession& session, CheckOutcome outcome);
void OnOffered(WizardSession& session, const ReleaseOffer& offer);
void OnFinished(WizardSession& session, UpdateStatus status, const DownloadFailure& failure);

// The job's events as the dialog receives them. Every call is queued to the window
// thread (this object lives there) and returns at once; queued calls run in the order
// they were made, and none runs once this object is gone. WindowExists tells the
// progress display whether the transfer may go on: not once Cancel has been asked for.
class WizardEvents : public QObject, public UpdateEvents {
 public:
  WizardEvents(WizardSession& session, WindowHandle window, const std::atomic<bool>& cancel)
      : session_(session), window_(window), cancel_(cancel) {}

  void Checked(CheckOutcome outcome) override {
    Post([this, outcome] { OnChecked(session_, outcome); });
  }
  void Offered(const ReleaseOffer& offer) override {
    Post([this, offer] { OnOffered(session_, offer); });
  }
  void DownloadBegins(std::uint32_t expectedBytes) override {
    Post([this, expectedBytes] {
      // The bar counts in int; a length beyond its range is shown in larger steps.
      shift_ = 0;
      while ((expectedBytes >> shift_) > static_cast<std::uint32_t>(INT_MAX)) {
        ++shift_;
      }
      platform::SetProgressPosition(window_, Id(WizardControl::Progress), 0);
      platform::SetProgressRange(window_, Id(WizardControl::Progress), 0,
                                 static_cast<int>(expectedBytes >> shift_));
    });
  }
  void Finished(UpdateStatus status, const DownloadFailure& failure) override {
    Post([this, status, failure] { OnFinished(session_, status, failure); });
  }
  void SetProgressPosition(std::uint32_t position) override {
    Post([this, position] {
      platform::SetProgressPosition(window_, Id(WizardControl::Progress),
                                    static_cast<int>(position >> shift_));
    });
  }
  void ShowDetailsNow(const std::string& text) override {
    Post([this, text] {
      platform::SetControlText(window_, Id(WizardControl::Details), text);
      platform::RepaintControlNow(window_, Id(WizardControl::Details));
    });
  }
  bool WindowExists() const override { return !cancel_.load(); }

 private:
  template <typename Task>
  void Post(Task task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
  }

  WizardSession& session_;
  WindowHandle window_;
  unsigned shift_ = 0;  // window thread only
  const std::atomic<bool>& cancel_;
};

// One run of the wizard: the job, the flag that cancels it, the folder's update lock, and
// the worker. Lives on the window thread's stack for the whole run.
struct WizardSession {
  UpdateJob Job;
  UpdateServer Server;
  std::atomic<bool> Cancel{false};
  platform::FolderLock Lock;
  PendingSetupPath* Pending = nullptr;
  WindowHandle Window = nullptr;
  std::unique_ptr<WizardEvents> Events;
  std::thread Worker;
  bool WorkerRunning = false;  // window thread only
  CheckOutcome Outcome = CheckOutcome::Loaded;
  bool NewerOffered = false;   // Next is there to press
  bool SetupRecorded = false;  // a completed download is pending
};

int ShowWizardMessage(WindowHandle owner, const std::string& text, std::uint32_t style) {
  return platform::ShowMessageBox(owner, text, kWizardCaption, style);
}

std::string MessageText(const std::string& product, bool newer, bool critical) {
  std::string text = std::string(kWelcomeText) + kLineBreak + kLineBreak;
  if (!newer) {
    return text + kNoUpdatesStart + product + kNoUpdatesEnd;
  }
  text += kNewUpdateStart + product + kNewUpdateEnd;
  if (critical) {
    text += kCriticalText;
  }
  return text + kLineBreak + kClickNextText;
}

std::string DetailsText(const std::string& product, const ReleaseOffer& offer) {
  return product + kVersionWord + offer.Version + " (" + FormatReleaseDate(offer.Modified) + ")" +
         FormatReleaseSize(offer.Size);
}

// The dialog as the check finds it: the banner, the message saying that the check runs,
// and Cancel; Next and the restart box wait hidden for an offer.
WindowHandle BuildWizard(WindowHandle owner, const std::string& product) {
  const platform::DialogTemplate dialog{.Caption = kWizardCaption,
                                        .Width = kWizardWidth,
                                        .Height = kWizardHeight,
                                        .Styles = platform::kDialogSystemMenu |
                                                  platform::kDialogModalFrame |
                                                  platform::kDialogCentered,
                                        .Owner = owner};
  const WindowHandle window = platform::CreateDialogWindow(dialog);
  platform::AddControl(window, kNextButton);
  platform::AddControl(window, kCancelButton);
  ControlTemplate banner = kBanner;
  banner.Text = kTitleStart + product;
  platform::AddControl(window, banner);
  platform::AddControl(window, kBannerLine);
  platform::AddControl(window, kRestartBox);
  platform::SetControlFont(window, Id(WizardControl::Title), kBannerFont);
  platform::SetControlColours(window, Id(WizardControl::Title), kBannerText, &kBannerBackground);
  platform::SetChecked(window, Id(WizardControl::Restart), true);
  platform::ShowControl(window, Id(WizardControl::Next), false);
  platform::EnableControl(window, Id(WizardControl::Next), false);
  platform::ShowControl(window, Id(WizardControl::Restart), false);
  ControlTemplate message = kMessage;
  message.Text = kCheckingText;
  platform::AddControl(window, message);
  platform::AddControl(window, kProgress);
  platform::ShowControl(window, Id(WizardControl::Progress), false);
  platform::AddControl(window, kButtonLine);
  return window;
}

// The worker has sent its last event: it is ending and waits for nothing here.
void WorkerEnded(WizardSession& session) {
  if (session.Worker.joinable()) {
    session.Worker.join();
  }
  session.WorkerRunning = false;
}

void StartWorker(WizardSession& session, std::function<void()> work) {
  session.WorkerRunning = true;
  session.Worker = std::thread(std::move(work));
}

void OnChecked(WizardSession& session, CheckOutcome outcome) {
  WorkerEnded(session);
  session.Outcome = session.Cancel.load() ? CheckOutcome::Cancelled : outcome;
  platform::CloseDialog(session.Window, 0);  // the message, if any, follows the dialog
}

// The offer (or the news that the program is up to date) in the open dialog.
void OnOffered(WizardSession& session, const ReleaseOffer& offer) {
  WorkerEnded(session);
  const WindowHandle window = session.Window;
  if (session.Cancel.load()) {
    session.Outcome = CheckOutcome::Cancelled;
    platform::CloseDialog(window, 0);
    return;
  }
  const std::string& product = session.Job.ProductName;
  platform::SetControlText(window, Id(WizardControl::Message),
                           MessageText(product, offer.Newer, offer.Critical));
  if (!offer.Newer) {
    platform::SetControlText(window, Id(WizardControl::Cancel), kCloseText);
    return;
  }
  session.NewerOffered = true;
  ControlTemplate details = kDetails;
  details.Text = DetailsText(product, offer);
  platform::AddControl(window, details);
  platform::SetControlFont(window, Id(WizardControl::Details), kDetailsFont);
  platform::ShowControl(window, Id(WizardControl::Details), true);
  platform::ShowControl(window, Id(WizardControl::Restart), true);
  platform::ShowControl(window, Id(WizardControl::Next), true);
  platform::EnableControl(window, Id(WizardControl::Next), true);
  platform::SetDefaultButton(window, Id(WizardControl::Next));
  platform::FocusControl(window, Id(WizardControl::Next));
}

void StartDownload(WizardSession& session) {
  UpdateJob& job = session.Job;
  const WindowHandle window = session.Window;
  if (job.DownloadStarted || !session.NewerOffered) {
    return;  // a second press before Next has gone, or no offer yet
  }
  job.DownloadStarted = true;
  job.RestartAfterCompletion = platform::IsChecked(window, Id(WizardControl::Restart));
  platform::EnableControl(window, Id(WizardControl::Restart), false);
  platform::ShowControl(window, Id(WizardControl::Next), false);
  platform::ShowControl(window, Id(WizardControl::Progress), true);
  platform::SetControlText(window, Id(WizardControl::Message), kConnectingText);
  platform::SetControlText(window, Id(WizardControl::Details), kInitializingText);
  StartWorker(session, [&job] { UpdateDownloadThread(&job); });
}

void OnFinished(WizardSession& session, UpdateStatus status, const DownloadFailure& failure) {
  WorkerEnded(session);
  UpdateJob& job = session.Job;
  const WindowHandle window = session.Window;
  if (session.Cancel.load()) {
    // The Cancel came first, even if the last byte came before this event did.
    RemoveDownloads(job);
    job.Status = kNothingDownloaded;
    platform::CloseDialog(window, 0);
    return;
  }
  job.Status = status;
  std::string message;
  if (status != kNothingDownloaded) {
    session.Pending->Path = job.SetupPath;
    session.Pending->Lock = std::move(session.Lock);  // held until the setup program ends
    session.SetupRecorded = true;
    message = std::string(kCompletedText) + kLineBreak + kLineBreak +
              (job.RestartAfterCompletion ? kRestartingText : kRestartLaterText);
  } else {
    message = UpdateFailedText();
  }
  platform::ShowControl(window, Id(WizardControl::Progress), false);
  platform::SetControlText(window, Id(WizardControl::Message), message);
  platform::SetControlText(window, Id(WizardControl::Details), DownloadFailureText(failure));
  platform::SetControlText(window, Id(WizardControl::Cancel), kFinishedCloseText);
  platform::SetDefaultButton(window, Id(WizardControl::Cancel));
  platform::FocusControl(window, Id(WizardControl::Cancel));
}

// The dialog's handler: Next starts the download once, Cancel, Close, Esc and the close
// box end the dialog (through the close guard, which keeps it open while a worker runs).
void UpdateWizardCallback(WizardSession& session, WindowHandle window,
                          platform::DialogMessage message, int id, int code) {
  if (message != platform::DialogMessage::Command || code != platform::kClicked) {
    return;
  }
  if (id == Id(WizardControl::Next)) {
    StartDownload(session);
  } else if (id == Id(WizardControl::Cancel)) {
    platform::CloseDialog(window, 0);
  }
}

// While a worker runs, a close only asks it to stop; the dialog closes on its last event.
bool MayCloseWizard(WizardSession& session) {
  if (!session.WorkerRunning) {
    return true;
  }
  session.Cancel.store(true);
  return false;
}

// Once the dialog is gone: remove the local copy, and what a failed or abandoned
// download created.
int FinishSession(WizardSession& session) {
  UpdateJob& job = session.Job;
  if (session.Worker.joinable()) {
    // Only when the dialog's loop ended without the worker's last event (the application
    // quitting): the cancel ends any wait of the worker within a fraction of a second.
    session.Cancel.store(true);
    session.Worker.join();
  }
  if (!session.SetupRecorded) {
    job.Status = kNothingDownloaded;  // a download no one recorded is no update
  }
  RemoveDescriptorCopy(job);
  if (job.Status == kNothingDownloaded) {
    RemoveDownloads(job);
  }
  return job.Status;
}

}  // namespace

void UseUpdateWizardEnvironment(UpdateWizardEnvironment environment) {
  Environment() = std::move(environment);
}

int RunUpdateWizard(WindowHandle owner, const std::string& product, const std::string& version,
                    update::PendingSetupPath& pending) {
  const std::uint32_t information = platform::kMessageOk | platform::kMessageIconInformation;
  if (!pending.Path.empty()) {
    ShowWizardMessage(owner, kAlreadyDownloadedText, information);
    return kNothingDownloaded;
  }
  const UpdateWizardEnvironment& environment = Environment();
  const std::string executable =
      environment.ExecutablePath.empty() ? platform::ExecutablePath() : environment.ExecutablePath;
  const UpdateRefusal refusal = WhyNotUpdatable(executable, environment.InstalledBinFolder.empty()
                                                                ? platform::InstalledBinFolder()
                                                                : environment.InstalledBinFolder);
  if (refusal != UpdateRefusal::None) {
    ShowWizardMessage(owner, RefusalText(refusal, product), information);
    return kNothingDownloaded;
  }
  WizardSession session;
  UpdateJob& job = session.Job;
  job.ProductName = product;
  job.ProgramVersion = version;
  FillJobPaths(job, executable);
  platform::FileFailure lockFailure;
  switch (session.Lock.TryLock(job.ApplicationFolder, update_script::kUpdateLockFileName,
                               lockFailure)) {
    case platform::FolderLock::Result::Locked:
      break;
    case platform::FolderLock::Result::HeldElsewhere:
      ShowWizardMessage(owner, UpdateUnderWayText(product), information);
      return kNothingDownloaded;
    case platform::FolderLock::Result::Failed:
      ShowWizardMessage(owner, RefusalText(UpdateRefusal::FolderNotWritable, product), information);
      return kNothingDownloaded;
  }
  if (ShowWizardMessage(owner, kConnectQuestionStart + product + kConnectQuestionEnd,
                        platform::kMessageOkCancel | platform::kMessageIconQuestion) ==
      platform::kIdCancel) {
    return kNothingDownloaded;
  }
  job.Fetch = environment.Fetch;
  job.Fetch.Cancel = &session.Cancel;
  session.Server = ReadUpdateServer(SettingsFile());
  session.Pending = &pending;
  session.Window = BuildWizard(owner, product);
  session.Events = std::make_unique<WizardEvents>(session, session.Window, session.Cancel);
  job.Events = session.Events.get();
  platform::SetCloseGuard(session.Window,
                          [&session](WindowHandle) { return MayCloseWizard(session); });
  StartWorker(session, [&session] { RunUpdateCheck(session.Job, session.Server); });
  platform::RunModal(session.Window, [&session](WindowHandle dialog,
                                                platform::DialogMessage message, int id, int code) {
    UpdateWizardCallback(session, dialog, message, id, code);
  });
  const int status = FinishSession(session);
  if (session.Outcome != CheckOutcome::Loaded && session.Outcome != CheckOutcome::Cancelled) {
    ShowWizardMessage(owner, CheckOutcomeText(session.Outcome), information);
  }
  return status;
}

}  // namespace varnolt::app
