#include "app/settings_file.h"

#include "app/main_window_ids.h"
#include "platform/process_info.h"
#include "platform/profile_file.h"

namespace varnolt::app {
namespace {

constexpr char kSettingsSection[] = "Settings";
constexpr char kLastWaveKey[] = "LastWave";
constexpr char kLastFolderKey[] = "LastFolder";
constexpr char kLastSecondsKey[] = "LastSeconds";
constexpr char kInputFilesSection[] = "InputFiles";
constexpr char kOutputFoldersSection[] = "OutputFolders";
constexpr char kOutputFilesSection[] = "OutputFiles";
constexpr char kCrLf[] = "\r\n";

std::string& SettingsFileStore() {
  static std::string path;
  return path;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string CutValue(const std::string& value) {
  return platform::CutText(value, kSettingsValueBuffer - 1);
}

void LoadComboBox(platform::WindowHandle window, int id, const char* list_section,
                  const char* text_key) {
  for (const auto& entry : ReadNumberedList(list_section)) {
    platform::AddListEntry(window, id, entry);
  }
  platform::SetControlText(window, id, ReadSetting(text_key));
}

std::vector<std::string> ListEntries(platform::WindowHandle window, int id) {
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

void UseSettingsFile(const std::string& path) {
  SettingsFileStore() = path;
}

const std::string& SettingsFile() {
  return SettingsFileStore();
}

std::string ReadSetting(const std::string& key) {
  return platform::ReadProfileString(SettingsFile(), kSettingsSection, key, "",
                                     kSettingsValueBuffer);
}

void WriteSetting(const std::string& key, const std::string& value) {
  platform::WriteProfileString(SettingsFile(), kSettingsSection, key, value);
}

std::vector<std::string> ReadNumberedList(const std::string& section) {
  std::vector<std::string> items;
  for (int key = 1;; ++key) {
    std::string value = platform::ReadProfileString(SettingsFile(), section, std::to_string(key),
                                                    "", kSettingsValueBuffer);
    if (value.empty()) {
      return items;
    }
    items.push_back(std::move(value));
  }
}

void WriteNumberedList(const std::string& section, const std::vector<std::string>& items) {
  platform::RemoveProfileSection(SettingsFile(), section);
  for (std::size_t i = 0; i < items.size(); ++i) {
    platform::WriteProfileString(SettingsFile(), section, std::to_string(i + 1), items[i]);
  }
}

void LoadInputFileSettings(platform::WindowHandle window) {
  LoadComboBox(window, IDC_INPUT_FILE, kInputFilesSection, kLastWaveKey);
}

void LoadOutputFolderSettings(platform::WindowHandle window) {
  LoadComboBox(window, IDC_OUTPUT_FOLDER, kOutputFoldersSection, kLastFolderKey);
}

void LoadTrackNameSettings(platform::WindowHandle window) {
  std::string text;
  for (const auto& line : ReadNumberedList(kOutputFilesSection)) {
    text += line + kCrLf;
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  platform::SetControlText(window, IDC_TRACK_NAMES, text);
}

void LoadSettings(platform::WindowHandle window) {
  LoadInputFileSettings(window);
  LoadOutputFolderSettings(window);
  LoadTrackNameSettings(window);
}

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

void SaveSettings(platform::WindowHandle window) {
  // An installed copy keeps the file in a folder of its own that may not exist yet.
  const std::string folder = FolderOf(SettingsFile());
  if (!folder.empty() && !platform::IsWritableFolder(folder)) {
    platform::CreateFolderPath(folder);
  }
  WriteSetting(kLastWaveKey, CutValue(platform::ControlText(window, IDC_INPUT_FILE)));
  WriteSetting(kLastFolderKey, CutValue(platform::ControlText(window, IDC_OUTPUT_FOLDER)));
  WriteSetting(kLastSecondsKey, "");
  WriteNumberedList(kInputFilesSection, ListEntries(window, IDC_INPUT_FILE));
  WriteNumberedList(kOutputFoldersSection, ListEntries(window, IDC_OUTPUT_FOLDER));
  std::vector<std::string> lines = SplitAtCrLf(platform::ControlText(window, IDC_TRACK_NAMES));
  for (auto& line : lines) {
    line = CutValue(line);
  }
  WriteNumberedList(kOutputFilesSection, lines);
}

}  // namespace varnolt::app
