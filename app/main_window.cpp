#include "app/main_window.h"

#include <memory>

#include "app/main_window_ids.h"
#include "app/settings_file.h"
#include "app/standard_dialogs.h"
#include "app/update_wizard.h"
#include "platform/file_search.h"
#include "platform/system_dialogs.h"
#include "platform/window_thread.h"
#include "varnolt/product.h"
#include "wavesplit/seconds_input.h"

namespace varnolt::app {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::WindowHandle;

constexpr char kPathSeparators[] = "\\/";
constexpr char kSplitCaption[] = "Split";
constexpr char kStopCaption[] = "Stop";
constexpr platform::Colour kStatusText{255, 255, 255};
constexpr platform::Colour kStatusBackground{0, 0, 255};

constexpr std::uint32_t kComboStyle = platform::kSortedList | platform::kTabStop;
constexpr std::uint32_t kButtonStyle = platform::kTabStop;

constexpr std::uint32_t kStatusStyle = platform::kCenterVertically | platform::kNoPrefix;
constexpr std::uint32_t kNamesStyle =
    platform::kMultiline | platform::kAutoHorizontalScroll | platform::kHorizontalScrollBar |
    platform::kVerticalScrollBar | platform::kTabStop | platform::kSunkenEdge;

// The controls of the main window in creation (and tab) order: id, kind, text, x, y, width,
// height in dialog units, style, and the name a screen reader says where the text does not.
// clang-format off
const ControlTemplate kInputCaption{IDC_INPUT_CAPTION, ControlKind::StaticText,
    "Select the &wave file you want to split into separate tracks...",
    10, 10, 195, 15, platform::kCenterVertically, ""};
const ControlTemplate kInputFile{IDC_INPUT_FILE, ControlKind::ComboBox, "",
    10, 25, 275, 98, kComboStyle, "Wave file to split"};
const ControlTemplate kBrowseInput{IDC_BROWSE_INPUT, ControlKind::PushButton, "...",
    287, 25, 14, 13, kButtonStyle, "Browse for the wave file"};
const ControlTemplate kFolderCaption{IDC_FOLDER_CAPTION, ControlKind::StaticText,
    "Select the &folder where you want to save the tracks...",
    10, 42, 195, 15, platform::kCenterVertically, ""};
const ControlTemplate kOutputFolder{IDC_OUTPUT_FOLDER, ControlKind::ComboBox, "",
    10, 57, 275, 98, kComboStyle, "Folder for the track files"};
const ControlTemplate kBrowseFolder{IDC_BROWSE_FOLDER, ControlKind::PushButton, "...",
    287, 57, 14, 13, kButtonStyle, "Browse for the output folder"};
const ControlTemplate kNamesCaption{IDC_NAMES_CAPTION, ControlKind::StaticText,
    "Enter new &track names (numbers used for unnamed tracks)...",
    10, 75, 195, 15, platform::kCenterVertically, ""};
const ControlTemplate kTrackNames{IDC_TRACK_NAMES, ControlKind::EditBox, "",
    10, 90, 290, 65, kNamesStyle, "Track names"};
const ControlTemplate kStatus{IDC_STATUS, ControlKind::StaticText, kReadyStatus,
    10, 160, 290, 15, kStatusStyle, "Status"};
const ControlTemplate kButtons[] = {
    {IDOK,              ControlKind::PushButton, kSplitCaption, 10,  180, 50, 15,
     platform::kDefaultButton | platform::kTabStop, ""},
    {IDC_ANALYZE,       ControlKind::PushButton, "Analy&ze",    63,  180, 50, 15, kButtonStyle, ""},
    {IDC_ABOUT_BUTTON,  ControlKind::PushButton, "&About",      146, 180, 50, 15, kButtonStyle, ""},
    {IDC_UPDATE_BUTTON, ControlKind::PushButton, "&Update",     198, 180, 50, 15, kButtonStyle, ""},
    {IDCANCEL,          ControlKind::PushButton, "E&xit",       250, 180, 50, 15, kButtonStyle, ""},
};
// clang-format on

// The controls a run switches off; IDOK (then "Stop"), IDCANCEL and the status line
// stay usable.
constexpr int kRunLockedControls[] = {
    IDC_INPUT_FILE,    IDC_OUTPUT_FOLDER, IDC_BROWSE_INPUT,  IDC_BROWSE_FOLDER,
    IDC_UPDATE_BUTTON, IDC_ABOUT_BUTTON,  IDC_INPUT_CAPTION, IDC_FOLDER_CAPTION,
    IDC_NAMES_CAPTION, IDC_ANALYZE,       IDC_TRACK_NAMES,
};

// The worker's view of the window. The worker calls it from its own thread; each call is
// carried out on the window's thread and returns when it is done there.
class WindowReporter : public wavesplit::RunReporter {
 public:
  void Attach(WindowHandle window) { window_ = window; }

  void ShowStatus(const std::string& text, wavesplit::StatusKind /*kind*/) override {
    platform::RunOnWindowThread(window_,
                                [&] { platform::SetControlText(window_, IDC_STATUS, text); });
  }

  void UpdateRunControls() override {
    platform::RunOnWindowThread(window_, [&] {
      const bool enabled = wavesplit::JobRunning.load() == 0;
      for (const int id : kRunLockedControls) {
        platform::EnableControl(window_, id, enabled);
      }
      platform::SetControlText(window_, IDOK, enabled ? kSplitCaption : kStopCaption);
    });
  }

  std::string ReadTrackNames() override {
    std::string names;
    platform::RunOnWindowThread(window_,
                                [&] { names = platform::ControlText(window_, IDC_TRACK_NAMES); });
    return names;
  }

  void ReplaceTrackNames(const std::string& text) override {
    platform::RunOnWindowThread(window_,
                                [&] { platform::SetControlText(window_, IDC_TRACK_NAMES, text); });
  }

 private:
  WindowHandle window_ = nullptr;
};

struct MainWindowState {
  wavesplit::SplitJob Job;
  WindowReporter Reporter;
  std::unique_ptr<platform::BackgroundThread> Worker;
  update::PendingSetupPath PendingSetup;  // a downloaded update's setup program
};

MainWindowState& State() {
  static MainWindowState state;
  return state;
}

std::string WithoutTrailingSeparators(std::string path) {
  const auto last = path.find_last_not_of(kPathSeparators);
  path.erase(last == std::string::npos ? 0 : last + 1);
  return path;
}

std::string SelectedEntry(WindowHandle window, int id) {
  const int index = platform::SelectedListIndex(window, id);
  return index < 0 ? std::string() : platform::ListEntry(window, id, index);
}

// A browsed entry goes to the top of its list, unsorted and even when already listed,
// and becomes the box's selection.
void InsertBrowsedEntry(WindowHandle window, int id, const std::string& entry) {
  platform::InsertListEntry(window, id, 0, entry);
  platform::SelectListEntryStartingWith(window, id, entry);
}

// Asks one seconds question. Returns false when the user cancelled or the answer was
// refused (its message box then shown); otherwise stores the answer in seconds.
bool AskSeconds(WindowHandle window, const char* prompt, std::int64_t& seconds,
                wavesplit::SecondsAnswer (*read_answer)(std::string_view)) {
  const std::string answer =
      ShowInputBox(window, prompt, kProductName, std::to_string(seconds), kSecondsAnswerLimit);
  if (answer.empty()) {
    return false;
  }
  const wavesplit::SecondsAnswer read = read_answer(answer);
  if (!read.Accepted) {
    platform::ShowMessageBox(window, read.Message, kProductName,
                             platform::kMessageOk | platform::kMessageIconInformation);
    return false;
  }
  seconds = read.Seconds;
  return true;
}

// The run's hand-over to the worker thread. JobRunning is raised here, before the thread
// starts, so that no second run can slip in before the worker has raised it itself; the
// worker clears it at its end. The previous worker thread, which may still be writing its
// last status texts after clearing the flag, is waited for first, so that the job is
// never changed under a thread that still reads it.
void StartWorker(WindowHandle window, int command) {
  MainWindowState& state = State();
  state.Reporter.Attach(window);
  state.Job.DialogHandle = &state.Reporter;
  state.Job.AnalyzeOnly = command == IDC_ANALYZE ? 1 : 0;
  wavesplit::JobRunning.store(1);
  state.Worker = std::make_unique<platform::BackgroundThread>(
      [job = &state.Job] { wavesplit::WorkerThread(job); });
}

void FinishPreviousWorker() {
  State().Worker.reset();  // waits, while serving the window, for its last texts
}

// Closing during a run asks the worker to stop and waits for it: the track being written
// is then finished or discarded as at the end of the data, never left half-written.
void StopWorkerForClose() {
  MainWindowState& state = State();
  if (state.Worker && !state.Worker->Finished()) {
    wavesplit::StopRequested.store(1);
  }
  FinishPreviousWorker();
}

// The update wizard belongs to the updater; this is the one place that opens it.
int OpenUpdateWizard(WindowHandle owner, const std::string& product, const std::string& version) {
  return RunUpdateWizard(owner, product, version, State().PendingSetup);
}

void UpdateCommand(WindowHandle window) {
  if (wavesplit::JobRunning.load() != 0) {
    return;
  }
  if (OpenUpdateWizard(window, kProductName, kVersionText) == kUpdateCloseNow) {
    platform::CloseDialog(window, 0);
  }
}

void HandleCommand(WindowHandle window, int id) {
  switch (id) {
    case IDC_BROWSE_INPUT:
      BrowseInput(window);
      break;
    case IDC_BROWSE_FOLDER:
      BrowseFolder(window);
      break;
    case IDOK:
    case IDC_ANALYZE:
      StartRun(window, id);
      break;
    case IDC_UPDATE_BUTTON:
      UpdateCommand(window);
      break;
    case IDC_ABOUT_BUTTON:
      ShowAboutBox(window, kProductName, kVersionText, kDescription, kOwnershipNotice, kIconName);
      break;
    case IDCANCEL:
      platform::CloseDialog(window, 0);
      break;
    default:
      break;
  }
}

}  // namespace

wavesplit::SplitJob& CurrentJob() {
  return State().Job;
}

WindowHandle BuildMainWindow() {
  platform::DialogTemplate dialog;
  dialog.Caption = kProductName;
  dialog.Width = kMainWindowWidth;
  dialog.Height = kMainWindowHeight;
  dialog.Styles =
      platform::kDialogSystemMenu | platform::kDialogMinimizeBox | platform::kDialogCentered;
  const WindowHandle window = platform::CreateDialogWindow(dialog);
  platform::SetWindowIcon(window, kIconName);

  platform::AddControl(window, kInputCaption);
  platform::AddControl(window, kInputFile);
  LoadInputFileSettings(window);
  platform::AddControl(window, kBrowseInput);
  platform::AddControl(window, kFolderCaption);
  platform::AddControl(window, kOutputFolder);
  LoadOutputFolderSettings(window);
  platform::AddControl(window, kBrowseFolder);
  platform::AddControl(window, kNamesCaption);
  platform::AddControl(window, kTrackNames);
  LoadTrackNameSettings(window);
  platform::AddControl(window, kStatus);
  platform::SetControlColours(window, IDC_STATUS, kStatusText, &kStatusBackground);
  for (const auto& button : kButtons) {
    platform::AddControl(window, button);
  }
  return window;
}

void MainWindowCallback(WindowHandle window, platform::DialogMessage message, int id,
                        int /*code*/) {
  switch (message) {
    case platform::DialogMessage::Initialize:
      State().Job.SilenceSeconds = kStartSilenceSeconds;
      State().Job.MinTrackSeconds = kStartMinTrackSeconds;
      break;
    case platform::DialogMessage::Command:
      HandleCommand(window, id);
      break;
    case platform::DialogMessage::Close:
      StopWorkerForClose();
      SaveSettings(window);
      break;
  }
}

void BrowseInput(WindowHandle window) {
  std::string file = SelectedEntry(window, IDC_INPUT_FILE);
  std::uint32_t flags = platform::kOpenHideReadOnly;
  if (ShowOpenFileDialog(window, "", file, "", kWaveFilter, kWaveExtension, flags) != 0) {
    InsertBrowsedEntry(window, IDC_INPUT_FILE, file);
  }
}

void BrowseFolder(WindowHandle window) {
  const std::string start = SelectedEntry(window, IDC_OUTPUT_FOLDER);
  const std::string folder = ShowFolderBrowser(window, "", kBrowseFolderTitle, start);
  if (!folder.empty()) {
    InsertBrowsedEntry(window, IDC_OUTPUT_FOLDER, folder);
  }
}

void StartRun(WindowHandle window, int command) {
  if (wavesplit::JobRunning.load() != 0) {
    wavesplit::StopRequested.store(1);
    return;
  }
  FinishPreviousWorker();
  wavesplit::SplitJob& job = State().Job;
  if (!AskSeconds(window, kSilencePrompt, job.SilenceSeconds, wavesplit::ReadSilenceAnswer) ||
      !AskSeconds(window, kMinTrackPrompt, job.MinTrackSeconds, wavesplit::ReadMinTrackAnswer)) {
    return;
  }
  job.InputPath = platform::ControlText(window, IDC_INPUT_FILE);
  if (!platform::MatchesOrdinaryFile(job.InputPath)) {
    platform::SetControlText(window, IDC_STATUS, kMissingInputStatus);
    platform::Beep(kMissingInputBeepHz, kMissingInputBeepMs);
    return;
  }
  job.OutputFolder = WithoutTrailingSeparators(platform::ControlText(window, IDC_OUTPUT_FOLDER));
  StartWorker(window, command);
}

void RunApplication() {
  UseSettingsFile(SettingsFilePath());
  const WindowHandle window = BuildMainWindow();
  platform::RunModal(window, MainWindowCallback);
  FinishPreviousWorker();
  // A setup program left behind by an update is started here, once the window is gone.
  update::LaunchPendingSetup(State().PendingSetup);
}

}  // namespace varnolt::app
