#include "app/settings_file.h"

#include <vector>

#include "app/level_offer.h"
#include "app/main_window_ids.h"
#include "platform/path.h"
#include "platform/process_info.h"
#include "platform/profile_file.h"

namespace varnolt::app {
namespace {

constexpr char kSettingsFileName[] = "Varnolt.ini";
constexpr char kSettingsSection[] = "Settings";
constexpr char kLastWaveKey[] = "LastWave";
constexpr char kLastFolderKey[] = "LastFolder";
constexpr char kLastSecondsKey[] = "LastSeconds";
constexpr char kSilenceLevelKey[] = "SilenceLevel";
constexpr char kInputFilesSection[] = "InputFiles";
constexpr char kOutputFoldersSection[] = "OutputFolders";
constexpr char kOutputFilesSection[] = "OutputFiles";
constexpr char kCrLf[] = "\r\n";

std::string& SettingsFileStore() {
  static std::string path;
  return path;
}

std::string ReadSetting(const std::string& key) {
  return platform::ReadProfileString(SettingsFile(), kSettingsSection, key, "",
                                     platform::kSettingsValueBuffer);
}

void WriteSetting(platform::ProfileEdit& settings, const std::string& key,
                  const std::string& value) {
  settings.SetString(kSettingsSection, key, value);
}

// How a list treats a key with an empty value: as its end (the drop-down lists, where an
// empty entry means nothing), or as an empty entry (the track names, where a blank line
// gives a track its number and the lines after it still name the tracks after it).
enum class EmptyValue { EndsTheList, IsAnEntry };

// A value no key can hold: values never contain a line break.
constexpr char kMissingKey[] = "\n";

// The entries of keys 1, 2, ... up to the first missing key, or the first empty one too.
std::vector<std::string> ReadNumberedList(const std::string& section, EmptyValue empty) {
  std::vector<std::string> items;
  for (int key = 1;; ++key) {
    std::string value = platform::ReadProfileString(SettingsFile(), section, std::to_string(key),
                                                    kMissingKey, platform::kSettingsValueBuffer);
    if (value == kMissingKey || (value.empty() && empty == EmptyValue::EndsTheList)) {
      return items;
    }
    items.push_back(std::move(value));
  }
}

// Replaces the section with keys 1 to n; an empty list leaves it removed.
void WriteNumberedList(platform::ProfileEdit& settings, const std::string& section,
                       const std::vector<std::string>& items) {
  settings.RemoveSection(section);
  for (std::size_t i = 0; i < items.size(); ++i) {
    settings.SetString(section, std::to_string(i + 1), items[i]);
  }
}

// The track-names text split at every CR LF pair (a lone CR or LF stays in its line).
std::vector<std::string> SplitAtCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto at = text.find(kCrLf); at != std::string::npos; at = text.find(kCrLf, start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string CutValue(const std::string& value) {
  return platform::CutText(value, platform::kSettingsValueBuffer - 1);
}

void LoadComboBox(platform::WindowHandle window, ControlId box, const char* listSection,
                  const char* textKey) {
  for (const auto& entry : ReadNumberedList(listSection, EmptyValue::EndsTheList)) {
    platform::AddListEntry(window, Id(box), entry);
  }
  platform::SetControlText(window, Id(box), ReadSetting(textKey));
}

std::vector<std::string> ListEntries(platform::WindowHandle window, ControlId box) {
  const int id = Id(box);
  std::vector<std::string> entries;
  const int count = platform::ListEntryCount(window, id);
  for (int index = 0; index < count; ++index) {
    entries.push_back(CutValue(platform::ListEntry(window, id, index)));
  }
  return entries;
}

}  // namespace

std::string SettingsFilePath() {
  return platform::ApplicationFolder() + "/" + kSettingsFileName;
}

const std::string& SettingsFile() {
  return SettingsFileStore();
}

void UseSettingsFile(const std::string& path) {
  SettingsFileStore() = path;
}

void LoadInputFileSettings(platform::WindowHandle window) {
  LoadComboBox(window, ControlId::InputFile, kInputFilesSection, kLastWaveKey);
}

void LoadOutputFolderSettings(platform::WindowHandle window) {
  LoadComboBox(window, ControlId::OutputFolder, kOutputFoldersSection, kLastFolderKey);
}

void LoadTrackNameSettings(platform::WindowHandle window) {
  std::string text;
  for (const auto& line : ReadNumberedList(kOutputFilesSection, EmptyValue::IsAnEntry)) {
    text += line + kCrLf;
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  platform::SetControlText(window, Id(ControlId::TrackNames), text);
}

std::optional<int> LoadSilenceLevelSetting() {
  return ReadLevel(ReadSetting(kSilenceLevelKey));
}

void SaveSettings(platform::WindowHandle window, std::optional<int> silenceLevel) {
  // An installed copy keeps the file in a folder of its own that may not exist yet.
  const std::string folder = platform::FolderOf(SettingsFile());
  if (!platform::IsWritableFolder(folder)) {
    platform::CreateFolderPath(folder);
  }
  // One edit, saved once: the file is flushed to disk once per close, not once per key.
  platform::ProfileEdit settings(SettingsFile());
  WriteSetting(settings, kLastWaveKey,
               CutValue(platform::ControlText(window, Id(ControlId::InputFile))));
  WriteSetting(settings, kLastFolderKey,
               CutValue(platform::ControlText(window, Id(ControlId::OutputFolder))));
  WriteSetting(settings, kLastSecondsKey, "");
  // A file that never kept a level stays as it was; one that did has it emptied.
  if (silenceLevel || !ReadSetting(kSilenceLevelKey).empty()) {
    WriteSetting(settings, kSilenceLevelKey, silenceLevel ? std::to_string(*silenceLevel) : "");
  }
  WriteNumberedList(settings, kInputFilesSection, ListEntries(window, ControlId::InputFile));
  WriteNumberedList(settings, kOutputFoldersSection, ListEntries(window, ControlId::OutputFolder));
  std::vector<std::string> lines =
      SplitAtCrLf(platform::ControlText(window, Id(ControlId::TrackNames)));
  for (auto& line : lines) {
    line = CutValue(line);
  }
  WriteNumberedList(settings, kOutputFilesSection, lines);
  (void)settings.Save();  // a settings file that cannot be written keeps what it held
}

}  // namespace varnolt::app
