#include "app/main_window.h"

#include <algorithm>
#include <cctype>

#include "app/command_dialogs.h"
#include "app/settings_file.h"
#include "app/update_wizard.h"
#include "platform/file.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "platform/qt/system_dialogs.h"
#include "update/update_constants.h"
#include "varnolt/product.h"

namespace varnolt::app {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::WindowHandle;

constexpr char kMinTrackPrompt[] =
    "Please enter the minimum length of output tracks (in seconds), smaller lengths are "
    "discarded...";
constexpr char kMissingInputStatus[] = " A valid input wave file is required to continue";
constexpr char kReadyStatus[] = " Ready.";
constexpr char kSilenceLevelStatus[] = " Silence: below ";
constexpr char kBrowseFolderTitle[] = "Select a destination folder to save files";
constexpr char kWaveFilter[] = "Wave Files (*.wav)|*.wav";
constexpr char kWaveExtension[] = "wav";
constexpr char kSplitCaption[] = "Split";
constexpr char kStopCaption[] = "Stop";
constexpr platform::Colour kStatusText{255, 255, 255};
constexpr platform::Colour kStatusBackground{0, 0, 255};

constexpr std::uint32_t kComboStyle = platform::kSortedList | platform::kTabStop;
constexpr std::uint32_t kButtonStyle = platform::kTabStop;

constexpr std::uint32_t kStatusStyle = platform::kCenterVertically | platform::kNoPrefix;
constexpr std::uint32_t kNamesStyle = platform::kMultiline | platform::kAutoHorizontalScroll |
                                      platform::kHorizontalScrollBar |
                                      platform::kVerticalScrollBar | platform::kTabStop;

// The controls of the main window in creation (and tab) order: id, kind, text, x, y, width,
// height in dialog units, style, and the name a screen reader says where the text does not.
// clang-format off
const ControlTemplate kInputCaption{Id(ControlId::InputCaption), ControlKind::StaticText,
    "Select the &wave file you want to split into separate tracks...",
    10, 10, 195, 15, platform::kCenterVertically, ""};
const ControlTemplate kInputFile{Id(ControlId::InputFile), ControlKind::ComboBox, "",
    10, 25, 275, 98, kComboStyle, "Wave file to split"};
const ControlTemplate kBrowseInput{Id(ControlId::BrowseInput), ControlKind::PushButton, "...",
    287, 25, 14, 13, kButtonStyle, "Browse for the wave file"};
const ControlTemplate kFolderCaption{Id(ControlId::FolderCaption), ControlKind::StaticText,
    "Select the &folder where you want to save the tracks...",
    10, 42, 195, 15, platform::kCenterVertically, ""};
const ControlTemplate kOutputFolder{Id(ControlId::OutputFolder), ControlKind::ComboBox, "",
    10, 57, 275, 98, kComboStyle, "Folder for the track files"};
const ControlTemplate kBrowseFolder{Id(ControlId::BrowseFolder), ControlKind::PushButton, "...",
    287, 57, 14, 13, kButtonStyle, "Browse for the output folder"};
const ControlTemplate kNamesCaption{Id(ControlId::NamesCaption), ControlKind::StaticText,
    "Enter new &track names (numbers used for unnamed tracks)...",
    10, 75, 195, 15, platform::kCenterVertically, ""};
const ControlTemplate kTrackNames{Id(ControlId::TrackNames), ControlKind::EditBox, "",
    10, 90, 290, 65, kNamesStyle, "Track names"};
const ControlTemplate kStatus{Id(ControlId::Status), ControlKind::StaticText, kReadyStatus,
    10, 160, 290, 15, kStatusStyle, "Status"};
const ControlTemplate kButtons[] = {
    {Id(ControlId::SplitButton),   ControlKind::PushButton, kSplitCaption, 10,  180, 50, 15,
     platform::kDefaultButton | platform::kTabStop, ""},
    {Id(ControlId::AnalyzeButton), ControlKind::PushButton, "Analy&ze",    63,  180, 50, 15, kButtonStyle, ""},
    {Id(ControlId::AboutButton),   ControlKind::PushButton, "&About",      146, 180, 50, 15, kButtonStyle, ""},
    {Id(ControlId::UpdateButton),  ControlKind::PushButton, "&Update",     198, 180, 50, 15, kButtonStyle, ""},
    {Id(ControlId::ExitButton),    ControlKind::PushButton, "E&xit",       250, 180, 50, 15, kButtonStyle, ""},
};
// clang-format on

// The controls a run switches off; the Split button (then "Stop"), Exit and the status
// line stay usable.
constexpr ControlId kRunLockedControls[] = {
    ControlId::InputFile,     ControlId::OutputFolder,  ControlId::BrowseInput,
    ControlId::BrowseFolder,  ControlId::UpdateButton,  ControlId::AboutButton,
    ControlId::InputCaption,  ControlId::FolderCaption, ControlId::NamesCaption,
    ControlId::AnalyzeButton, ControlId::TrackNames,
};

std::string SelectedEntry(WindowHandle window, ControlId box) {
  const int index = platform::SelectedListIndex(window, Id(box));
  return index < 0 ? std::string() : platform::ListEntry(window, Id(box), index);
}

// A browsed entry goes to the top of its list, unsorted and even when already listed,
// and becomes the box's selection.
void InsertBrowsedEntry(WindowHandle window, ControlId box, const std::string& entry) {
  platform::InsertListEntry(window, Id(box), 0, entry);
  platform::SelectListEntryStartingWith(window, Id(box), entry);
}

// A dropped entry, and the box it goes to.
struct DroppedEntry {
  ControlId Box = ControlId::InputFile;
  std::string Text;
};

bool HasWaveExtension(const std::string& path) {
  const std::string suffix = std::string(".") + kWaveExtension;
  return path.size() > suffix.size() &&
         std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(), [](char wanted, char found) {
           return wanted == std::tolower(static_cast<unsigned char>(found));
         });
}

// A WAV file goes to the input list and a folder, named as the folder browser names it,
// to the output list; anything else is not taken.
std::optional<DroppedEntry> EntryForDrop(const std::string& path) {
  switch (platform::KindOfEntry(path)) {
    case platform::EntryKind::OrdinaryFile:
      if (HasWaveExtension(path)) {
        return DroppedEntry{ControlId::InputFile, path};
      }
      return std::nullopt;
    case platform::EntryKind::Folder: {
      std::string folder = platform::WithoutTrailingSeparators(path);
      if (folder.empty()) {
        return std::nullopt;
      }
      return DroppedEntry{ControlId::OutputFolder, std::move(folder)};
    }
    case platform::EntryKind::Missing:
    case platform::EntryKind::Other:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

MainWindow::MainWindow() {
  const platform::DialogTemplate dialog{.Caption = kProductName,
                                        .Width = kMainWindowWidth,
                                        .Height = kMainWindowHeight,
                                        .Styles = platform::kDialogSystemMenu |
                                                  platform::kDialogMinimizeBox |
                                                  platform::kDialogCentered};
  window_ = platform::CreateDialogWindow(dialog);
  platform::SetWindowIcon(window_, kIconName);
  AddControls();
  WireCommands();
  WireWorker();
  if (const std::optional<int> level = LoadSilenceLevelSetting();
      level && !Text(ControlId::InputFile).empty()) {
    level_ = AcceptedLevel{Text(ControlId::InputFile), *level};
    SetText(ControlId::Status,
            std::string(kReadyStatus) + kSilenceLevelStatus + std::to_string(*level) + " dB.");
  }
}

std::optional<int> MainWindow::SilenceLevel() const {
  if (level_ && window_ != nullptr && level_->Input == Text(ControlId::InputFile)) {
    return level_->LevelDb;
  }
  return std::nullopt;
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    platform::DestroyDialog(window_);
  }
}

// Each settings step runs right after the box it fills has been created.
void MainWindow::AddControls() {
  platform::AddControl(window_, kInputCaption);
  platform::AddControl(window_, kInputFile);
  LoadInputFileSettings(window_);
  platform::AddControl(window_, kBrowseInput);
  platform::AddControl(window_, kFolderCaption);
  platform::AddControl(window_, kOutputFolder);
  LoadOutputFolderSettings(window_);
  platform::AddControl(window_, kBrowseFolder);
  platform::AddControl(window_, kNamesCaption);
  platform::AddControl(window_, kTrackNames);
  LoadTrackNameSettings(window_);
  platform::AddControl(window_, kStatus);
  platform::SetControlColours(window_, Id(ControlId::Status), kStatusText, &kStatusBackground);
  for (const auto& button : kButtons) {
    platform::AddControl(window_, button);
  }
}

void MainWindow::WireCommands() {
  const auto wire = [this](ControlId button, void (MainWindow::*command)()) {
    platform::SetClickHandler(window_, Id(button),
                              [this, command](WindowHandle) { (this->*command)(); });
  };
  wire(ControlId::BrowseInput, &MainWindow::BrowseInput);
  wire(ControlId::BrowseFolder, &MainWindow::BrowseFolder);
  wire(ControlId::UpdateButton, &MainWindow::Update);
  wire(ControlId::AboutButton, &MainWindow::About);
  wire(ControlId::ExitButton, &MainWindow::Exit);
  platform::SetClickHandler(window_, Id(ControlId::SplitButton),
                            [this](WindowHandle) { StartRun(wavesplit::RunKind::Split); });
  platform::SetClickHandler(window_, Id(ControlId::AnalyzeButton),
                            [this](WindowHandle) { StartRun(wavesplit::RunKind::Analyze); });
  platform::SetCloseGuard(window_, [this](WindowHandle) { return MayClose(); });
  platform::SetDropHandler(window_,
                           [this](WindowHandle, const std::vector<std::string>& paths,
                                  platform::DropStage stage) { return TakeDrop(paths, stage); });
}

// The worker's reports, carried out on the window's thread in the order the run sent them.
void MainWindow::WireWorker() {
  QObject::connect(
      &worker_, &RunWorker::StatusShown, &worker_,
      [this](const std::string& text) { SetText(ControlId::Status, text); }, Qt::QueuedConnection);
  QObject::connect(
      &worker_, &RunWorker::TrackNamesReplaced, &worker_,
      [this](const std::string& text) { SetText(ControlId::TrackNames, text); },
      Qt::QueuedConnection);
  QObject::connect(&worker_, &RunWorker::Finished, &worker_, [this] { OnWorkerFinished(); });
}

// A file already listed (started with the same file again) moves to the top instead of
// being listed once more.
void MainWindow::UseInputFile(const std::string& path) {
  const int id = Id(ControlId::InputFile);
  for (int index = platform::ListEntryCount(window_, id) - 1; index >= 0; --index) {
    if (platform::ListEntry(window_, id, index) == path) {
      platform::RemoveListEntry(window_, id, index);
    }
  }
  InsertBrowsedEntry(window_, ControlId::InputFile, path);
}

void MainWindow::Exec() {
  platform::RunModal(window_,
                     [this](WindowHandle window, platform::DialogMessage message, int, int) {
                       if (message == platform::DialogMessage::Close) {
                         survey_.Stop();
                         SaveSettings(window, SilenceLevel());
                       }
                     });
  window_ = nullptr;
}

std::string MainWindow::Text(ControlId control) const {
  return platform::ControlText(window_, Id(control));
}

void MainWindow::SetText(ControlId control, const std::string& text) {
  platform::SetControlText(window_, Id(control), text);
}

// The file in the box is proposed, so the dialog starts in its folder: also a file typed
// or restored from the settings, which is in the box without being selected in the list.
void MainWindow::BrowseInput() {
  const std::optional<std::string> file =
      ShowOpenFileDialog(window_, "", Text(ControlId::InputFile), "", kWaveFilter, kWaveExtension);
  if (file) {
    InsertBrowsedEntry(window_, ControlId::InputFile, *file);
  }
}

// The browser starts in the folder typed in the box when there is one, else in the entry
// selected in the list.
void MainWindow::BrowseFolder() {
  const std::string typed = Text(ControlId::OutputFolder);
  const std::string start = platform::KindOfEntry(typed) == platform::EntryKind::Folder
                                ? typed
                                : SelectedEntry(window_, ControlId::OutputFolder);
  const std::string folder = ShowFolderBrowser(window_, "", kBrowseFolderTitle, start);
  if (!folder.empty()) {
    InsertBrowsedEntry(window_, ControlId::OutputFolder, folder);
  }
}

// Asks one seconds question. Returns false when the user cancelled or the answer was
// refused (its message box then shown); otherwise stores the answer in seconds.
bool MainWindow::AskSeconds(const char* prompt, std::int64_t& seconds,
                            wavesplit::SecondsAnswer (*readAnswer)(std::string_view)) {
  const std::string answer =
      ShowInputBox(window_, prompt, kProductName, std::to_string(seconds), kSecondsAnswerLimit);
  if (answer.empty()) {
    return false;
  }
  const wavesplit::SecondsAnswer read = readAnswer(answer);
  if (!read.Accepted) {
    platform::ShowMessageBox(window_, read.Message, kProductName,
                             platform::kMessageOk | platform::kMessageIconInformation);
    return false;
  }
  seconds = read.Seconds;
  return true;
}

// Split and Analyze: a stop request while the worker is active; otherwise the prompts,
// the input check and the start of a run. The worker counts as active until the window
// has heard of its end, after all its texts, so a click on Stop handled after the run
// ended but before then is still a stop: it does nothing, as the next run drops it.
void MainWindow::StartRun(wavesplit::RunKind kind) {
  if (worker_.IsActive()) {
    control_.RequestStop();
    return;
  }
  if (!AskSeconds(kSilencePrompt, job_.SilenceSeconds, wavesplit::ReadSilenceAnswer) ||
      !AskSeconds(kMinTrackPrompt, job_.MinTrackSeconds, wavesplit::ReadMinTrackAnswer)) {
    return;
  }
  job_.InputPath = Text(ControlId::InputFile);
  if (!platform::MatchesOrdinaryFile(job_.InputPath)) {
    SetText(ControlId::Status, kMissingInputStatus);
    platform::Beep(kMissingInputBeepHz, kMissingInputBeepMs);
    return;
  }
  job_.OutputFolder = platform::WithoutTrailingSeparators(Text(ControlId::OutputFolder));
  job_.Kind = kind;
  // An accepted level belongs to its input: another file forgets it.
  if (!SilenceLevel()) {
    level_.reset();
  }
  job_.ThresholdDb = SilenceLevel();
  survey_.Stop();
  findings_.Reset();
  job_.Spans = &findings_;
  StartWorker();
}

// The names are read once, as the run starts; the controls stay locked until the worker's
// Finished, which arrives after every report of the run.
void MainWindow::StartWorker() {
  job_.TrackNames = Text(ControlId::TrackNames);
  worker_.Start(job_, control_);
  ShowRunControls(true);
}

void MainWindow::ShowRunControls(bool running) {
  for (const ControlId control : kRunLockedControls) {
    platform::EnableControl(window_, Id(control), !running);
  }
  SetText(ControlId::SplitButton, running ? kStopCaption : kSplitCaption);
}

void MainWindow::Update() {
  if (worker_.IsActive()) {
    return;
  }
  if (RunUpdateWizard(window_, kProductName, kVersionText, pendingSetup_) ==
      update::kDownloadedCloseNow) {
    platform::CloseDialog(window_, 0);
  }
}

void MainWindow::About() {
  ShowAboutBox(window_, kProductName, kVersionText, kDescription, kOwnershipNotice, kIconName);
}

void MainWindow::Exit() {
  platform::CloseDialog(window_, 0);
}

// One WAV file or one folder, while no run is active: the boxes are locked during a run.
bool MainWindow::TakeDrop(const std::vector<std::string>& paths, platform::DropStage stage) {
  if (paths.size() != 1 || worker_.IsActive() || control_.IsRunning()) {
    return false;
  }
  const std::optional<DroppedEntry> entry = EntryForDrop(paths.front());
  if (!entry) {
    return false;
  }
  if (stage == platform::DropStage::Dropped) {
    InsertBrowsedEntry(window_, entry->Box, entry->Text);
  }
  return true;
}

// Every way of closing comes here first. During a run the window asks the run to stop
// and stays until the worker has finished, so that the track being written is finished
// or discarded as at the end of the data, never left half-written.
bool MainWindow::MayClose() {
  if (!worker_.IsActive()) {
    return true;
  }
  if (control_.IsRunning()) {
    control_.RequestStop();
  }
  closeAfterRun_ = true;
  return false;
}

void MainWindow::OnWorkerFinished() {
  ShowRunControls(false);
  if (closeAfterRun_) {
    platform::CloseDialog(window_, 0);
  } else if (worker_.LastOutcome() == wavesplit::RunOutcome::Completed && findings_.Kept() == 0) {
    survey_.Start(job_.InputPath, job_.SilenceSeconds);
  }
}

// After a run that found no track: says why, and offers a measured level when one finds
// tracks. Accepting runs an analysis at that level, without asking the seconds again.
void MainWindow::OfferLevel(const wavesplit::LevelMeasurement& measurement) {
  if (window_ == nullptr || closeAfterRun_ || worker_.IsActive() || control_.IsRunning()) {
    return;
  }
  const std::string reason = NoTrackReason(findings_, job_);
  std::optional<wavesplit::LevelChoice> choice;
  if (measurement.Table) {
    choice = wavesplit::ChooseLevel(*measurement.Table);
  }
  if (!choice || !choice->Found ||
      wavesplit::TracksAtLevel(*measurement.Table, choice->LevelDb, job_.MinTrackSeconds).empty()) {
    platform::ShowMessageBox(window_, reason + " " + NoLevelReason(measurement, choice, job_),
                             kProductName,
                             platform::kMessageOk | platform::kMessageIconInformation);
    return;
  }
  const std::optional<int> accepted =
      ShowLevelOffer(window_, reason, *measurement.Table, *choice, job_.MinTrackSeconds);
  if (!accepted || closeAfterRun_ || control_.IsRunning()) {
    return;
  }
  level_ = AcceptedLevel{job_.InputPath, *accepted};
  job_.Kind = wavesplit::RunKind::Analyze;
  job_.ThresholdDb = *accepted;
  findings_.Reset();
  job_.Spans = &findings_;
  StartWorker();
}

void RunApplication(const std::optional<std::string>& initialInput) {
  UseSettingsFile(SettingsFilePath());
  MainWindow window;
  if (initialInput) {
    window.UseInputFile(*initialInput);
  }
  window.Exec();
  // A setup program left behind by an update is started here, once the window is gone.
  update::LaunchPendingSetup(window.PendingSetup());
}

}  // namespace varnolt::app
