#include "app/update_wizard.h"

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <climits>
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
    7, 35, 260, 57, platform::kWordWrap, ""};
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

// The download thread's view of the dialog. Every call is queued to the window thread
// (this object lives there) and returns at once; queued calls run in the order they were
// made, and do nothing once the dialog has been destroyed. WindowExists turns false as
// soon as the dialog starts closing, which stops a transfer at its next progress call.
class WizardWindowView : public QObject, public UpdateWizardView {
 public:
  explicit WizardWindowView(WindowHandle window) : window_(window) {}

  // On the window thread: the dialog is closing / has been destroyed.
  void MarkClosing() { open_.store(false); }
  void Forget() {
    open_.store(false);
    window_ = nullptr;
  }

  void SetText(int id, const std::string& text) override {
    Post([id, text](WindowHandle window) { platform::SetControlText(window, id, text); });
  }
  void ShowControl(int id, bool shown) override {
    Post([id, shown](WindowHandle window) { platform::ShowControl(window, id, shown); });
  }
  void EnableControl(int id, bool enabled) override {
    Post([id, enabled](WindowHandle window) { platform::EnableControl(window, id, enabled); });
  }
  void ResetProgress(std::uint32_t maximum) override {
    Post([this, maximum](WindowHandle window) {
      // The bar counts in int; a length beyond its range is shown in larger steps.
      shift_ = 0;
      while ((maximum >> shift_) > static_cast<std::uint32_t>(INT_MAX)) {
        ++shift_;
      }
      platform::SetProgressPosition(window, Id(WizardControl::Progress), 0);
      platform::SetProgressRange(window, Id(WizardControl::Progress), 0,
                                 static_cast<int>(maximum >> shift_));
    });
  }
  void MakeDefaultAndFocus(int id) override {
    Post([id](WindowHandle window) {
      platform::SetDefaultButton(window, id);
      platform::FocusControl(window, id);
    });
  }
  void SetProgressPosition(std::uint32_t position) override {
    Post([this, position](WindowHandle window) {
      platform::SetProgressPosition(window, Id(WizardControl::Progress),
                                    static_cast<int>(position >> shift_));
    });
  }
  void ShowDetailsNow(const std::string& text) override {
    Post([text](WindowHandle window) {
      platform::SetControlText(window, Id(WizardControl::Details), text);
      platform::RepaintControlNow(window, Id(WizardControl::Details));
    });
  }
  bool WindowExists() const override { return open_.load(); }

 private:
  template <typename Task>
  void Post(Task task) {
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
          if (window_ != nullptr) {
            task(window_);
          }
        },
        Qt::QueuedConnection);
  }

  WindowHandle window_;  // window thread only
  unsigned shift_ = 0;   // window thread only
  std::atomic<bool> open_{true};
};

// What the dialog carries as its user value: the job, the thread's view and the thread.
struct WizardSession {
  UpdateJob Job;
  std::unique_ptr<WizardWindowView> View;
  std::thread Download;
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

std::string DetailsText(const UpdateJob& job) {
  return job.ProductName + kVersionWord + job.Version + " (" + FormatReleaseDate(job.Modified) +
         ")" + FormatReleaseSize(job.ArchiveSize);
}

// Steps 7 to 11: the dialog for a loaded description, not yet shown.
WindowHandle BuildWizard(WindowHandle owner, const UpdateJob& job, bool newer, bool critical) {
  platform::DialogTemplate dialog;
  dialog.Caption = kWizardCaption;
  dialog.Width = kWizardWidth;
  dialog.Height = kWizardHeight;
  dialog.Styles =
      platform::kDialogSystemMenu | platform::kDialogModalFrame | platform::kDialogCentered;
  dialog.Owner = owner;
  const WindowHandle window = platform::CreateDialogWindow(dialog);
  platform::AddControl(window, kNextButton);
  platform::AddControl(window, kCancelButton);
  ControlTemplate banner = kBanner;
  banner.Text = kTitleStart + job.ProductName;
  platform::AddControl(window, banner);
  platform::AddControl(window, kBannerLine);
  platform::AddControl(window, kRestartBox);
  platform::SetControlFont(window, Id(WizardControl::Title), kBannerFont);
  platform::SetControlColours(window, Id(WizardControl::Title), kBannerText, &kBannerBackground);
  platform::SetChecked(window, Id(WizardControl::Restart), true);
  if (!newer) {
    platform::ShowControl(window, Id(WizardControl::Next), false);
    platform::ShowControl(window, Id(WizardControl::Restart), false);
    platform::SetControlText(window, Id(WizardControl::Cancel), kCloseText);
  }
  ControlTemplate message = kMessage;
  message.Text = MessageText(job.ProductName, newer, critical);
  platform::AddControl(window, message);
  platform::AddControl(window, kProgress);
  platform::ShowControl(window, Id(WizardControl::Progress), false);
  if (newer) {
    ControlTemplate details = kDetails;
    details.Text = DetailsText(job);
    platform::AddControl(window, details);
    platform::SetControlFont(window, Id(WizardControl::Details), kDetailsFont);
  } else {
    platform::EnableControl(window, Id(WizardControl::Next), false);
  }
  platform::AddControl(window, kButtonLine);
  return window;
}

void StartDownload(WizardSession& session, WindowHandle window) {
  UpdateJob& job = session.Job;
  if (job.DownloadStarted) {
    return;  // a second press before the thread has hidden Next
  }
  job.DownloadStarted = true;
  job.RestartAfterCompletion = platform::IsChecked(window, Id(WizardControl::Restart));
  session.Download = std::thread([&job] { UpdateDownloadThread(&job); });
}

// The dialog's handler: Next starts the download once, Cancel, Close, Esc and the close
// box end the dialog.
void UpdateWizardCallback(WizardSession& session, WindowHandle window,
                          platform::DialogMessage message, int id, int code) {
  if (message == platform::DialogMessage::Close) {
    session.View->MarkClosing();
    return;
  }
  if (message != platform::DialogMessage::Command || code != platform::kClicked) {
    return;
  }
  if (id == Id(WizardControl::Next)) {
    StartDownload(session, window);
  } else if (id == Id(WizardControl::Cancel)) {
    platform::CloseDialog(window, 0);
  }
}

// Step 13, once the dialog is gone: wait for the thread, then remove what it leaves.
int FinishSession(WizardSession& session) {
  session.View->Forget();
  if (session.Download.joinable()) {
    session.Download.join();
  }
  UpdateJob& job = session.Job;
  (void)platform::DeleteFile(job.DescriptorPath);
  if (job.Status == kNothingDownloaded) {
    // The thread has already removed what it downloaded; files it did not write stay.
    if (job.ArchiveDownloaded) {
      (void)platform::DeleteFile(job.ArchivePath);
    }
    if (job.SetupDownloaded) {
      (void)platform::DeleteFile(job.SetupPath);
    }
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
  if (ShowWizardMessage(owner, kConnectQuestionStart + product + kConnectQuestionEnd,
                        platform::kMessageOkCancel | platform::kMessageIconQuestion) ==
      platform::kIdCancel) {
    return kNothingDownloaded;
  }
  WizardSession session;
  UpdateJob& job = session.Job;
  job.ProductName = product;
  job.ProgramVersion = version;
  const std::string& executable = Environment().ExecutablePath;
  FillJobPaths(job, executable.empty() ? platform::ExecutablePath() : executable);
  job.Fetch = Environment().Fetch;
  job.PendingSetup = &pending;

  bool critical = false;
  const CheckOutcome outcome = CheckForUpdate(job, ReadUpdateServer(SettingsFile()), critical);
  if (outcome != CheckOutcome::Loaded) {
    ShowWizardMessage(owner, CheckOutcomeText(outcome), information);
    return kNothingDownloaded;
  }
  const bool newer = IsNewerRelease(job.Version, job.ProgramVersion);
  const WindowHandle window = BuildWizard(owner, job, newer, critical);
  session.View = std::make_unique<WizardWindowView>(window);
  job.Dialog = session.View.get();
  platform::RunModal(
      window, [&session](WindowHandle dialog, platform::DialogMessage message, int id, int code) {
        UpdateWizardCallback(session, dialog, message, id, code);
      });
  return FinishSession(session);
}

}  // namespace varnolt::app
