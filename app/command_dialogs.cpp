/*
 * Builds the program's four small dialogs. The open-file dialog and the folder browser hand the
 * program's defaults to the platform's own dialogs. The input box and the About box are built from
 * a dialog template and a fixed array of control templates, added one by one, then run modally
 * with platform::RunModal. The input box gathers its answer through an OK click handler that
 * writes into a local string. The About box acts on clicks in its message callback. None of them
 * reports an error itself: a cancelled dialog yields an empty string or no value.
 */
#include "app/command_dialogs.h"

#include "platform/path.h"
#include "platform/qt/system_dialogs.h"
#include "varnolt/product.h"

namespace varnolt::app {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;

// Ids and sizes of the two dialogs built here, in dialog units.
constexpr int kInputBoxAnswerId = 100;
// Same value as the input box's answer field; each id is looked up only within its own dialog.
constexpr int kAboutAddressId = 100;
// For each line of the notice, the About box and its text field grow by this many units, and the
// web address moves down by the same amount.
constexpr int kAboutLineHeight = 10;
constexpr int kAboutBaseHeight = 70;
constexpr int kAboutAddressBaseY = 57;

// Longer captions are cut, not refused.
constexpr std::size_t kFolderCaptionLimit = 127;
constexpr char kDefaultFolderTitle[] = "Select a folder and press OK, or press cancel to exit.";
constexpr char kDefaultInputTitle[] = "Input Text";
constexpr char kAboutCaption[] = "About";
constexpr char kAboutIconFallback[] = "APP";
constexpr char kCrLf[] = "\r\n";
constexpr platform::Colour kAddressColour{0, 0, 255};

// The style both built dialogs share.
constexpr std::uint32_t kPopupDialog =
    platform::kDialogSystemMenu | platform::kDialogModalFrame | platform::kDialogCentered;

// Counts CR LF separators plus one, resuming the search after each two-character separator. ""
// gives 1, "a\r\nb" gives 2, and a trailing CR LF still adds a line. A lone LF is not counted.
int CountLines(const std::string& text) {
  int lines = 1;
  for (auto at = text.find(kCrLf); at != std::string::npos; at = text.find(kCrLf, at + 2)) {
    ++lines;
  }
  return lines;
}

}  // namespace

std::optional<std::string> ShowOpenFileDialog(platform::WindowHandle owner,
                                              const std::string& caption,
                                              const std::string& proposedFile,
                                              const std::string& initialFolder,
                                              const std::string& filter,
                                              const std::string& defaultExtension) {
  return platform::RunOpenFileDialog(
      owner, {caption, proposedFile, initialFolder, filter, defaultExtension});
}

std::string ShowFolderBrowser(platform::WindowHandle owner, const std::string& caption,
                              const std::string& title, const std::string& startFolder) {
  // substr stops at the end of the string, so a shorter caption passes unchanged.
  const std::string shownCaption = caption.substr(0, kFolderCaptionLimit);
  const std::string shownTitle = title.empty() ? kDefaultFolderTitle : title;
  // Trailing separators are removed from the start folder and from the result. A cancelled browse,
  // which gives "", stays "".
  const std::string chosen = platform::RunFolderBrowser(
      owner, shownCaption, shownTitle, platform::WithoutTrailingSeparators(startFolder));
  return platform::WithoutTrailingSeparators(chosen);
}

std::string ShowInputBox(platform::WindowHandle owner, const std::string& prompt,
                         const std::string& title, const std::string& proposed, int limit) {
  const platform::DialogTemplate dialog{.Caption = title.empty() ? kDefaultInputTitle : title,
                                        .Width = 238,
                                        .Height = 74,
                                        .Styles = kPopupDialog,
                                        .Owner = owner};
  platform::WindowHandle box = platform::CreateDialogWindow(dialog);

  // The prompt fills the left side above the answer field, OK and Cancel are stacked at the right,
  // and OK is the default button.
  const ControlTemplate controls[] = {
      {platform::kIdNone, ControlKind::StaticText, prompt, 6, 6, 178, 45, platform::kStyleNone, ""},
      {kInputBoxAnswerId, ControlKind::EditBox, proposed, 6, 56, 226, 12,
       platform::kAutoHorizontalScroll | platform::kTabStop, ""},
      {platform::kIdOk, ControlKind::PushButton, "OK", 192, 6, 40, 14,
       platform::kDefaultButton | platform::kTabStop, ""},
      {platform::kIdCancel, ControlKind::PushButton, "Cancel", 192, 23, 40, 14, platform::kTabStop,
       ""},
  };
  for (const auto& control : controls) {
    platform::AddControl(box, control);
  }
  // Zero means no limit, and the field then takes any length.
  if (limit != 0) {
    platform::LimitTextLength(box, kInputBoxAnswerId, limit);
  }

  std::string answer;
  // The answer is copied from the field only on OK, before the box closes. Cancel, or closing the
  // box any other way, leaves it empty, so an empty OK reads the same as a cancel.
  platform::SetClickHandler(box, platform::kIdOk, [&answer](platform::WindowHandle window) {
    answer = platform::ControlText(window, kInputBoxAnswerId);
    platform::CloseDialog(window, platform::kIdOk);
  });
  platform::SetClickHandler(box, platform::kIdCancel, [](platform::WindowHandle window) {
    platform::CloseDialog(window, platform::kIdCancel);
  });
  // Focus starts in the answer field so the user can type at once.
  platform::FocusControl(box, kInputBoxAnswerId);
  // Blocks until a handler calls CloseDialog; no message callback is needed here.
  platform::RunModal(box, {});

  // Only a positive limit cuts the answer: with limit 5, "abcdefg" becomes "abcde".
  if (!answer.empty() && limit > 0) {
    answer = answer.substr(0, static_cast<std::size_t>(limit));
  }
  return answer;
}

void ShowAboutBox(platform::WindowHandle owner, const std::string& product,
                  const std::string& version, const std::string& description,
                  const std::string& notice, const std::string& iconName) {
  // Example: a notice with two CR LF has 3 lines, so extraHeight is 30. The box is then 100 units
  // high, the text field 57, and the address sits at y 87.
  const int extraHeight = kAboutLineHeight * CountLines(notice);
  const platform::DialogTemplate dialog{.Caption = kAboutCaption,
                                        .Width = 160,
                                        .Height = kAboutBaseHeight + extraHeight,
                                        .Styles = kPopupDialog,
                                        .Owner = owner};
  platform::WindowHandle box = platform::CreateDialogWindow(dialog);

  // Product and version come first, then a blank line, then the description and the notice, each
  // after its own CR LF.
  const std::string text = product + " v" + version + kCrLf + kCrLf + description + kCrLf + notice;
  const ControlTemplate controls[] = {
      {platform::kIdNone, ControlKind::IconImage, iconName.empty() ? kAboutIconFallback : iconName,
       5, 5, 32, 32, platform::kStyleNone, ""},
      {platform::kIdNone, ControlKind::StaticText, text, 5, 33, 150, 27 + extraHeight,
       platform::kNoPrefix, ""},
      {kAboutAddressId, ControlKind::StaticText, kMakerWebAddress, 5,
       kAboutAddressBaseY + extraHeight, 150, 10, platform::kNotify | platform::kNoPrefix,
       "Open the maker's web site"},
      {platform::kIdCancel, ControlKind::PushButton, "Close", 120, 7, 30, 15,
       platform::kDefaultButton | platform::kTabStop, ""},
  };
  for (const auto& control : controls) {
    platform::AddControl(box, control);
  }
  // The address is coloured and underlined like a link; nullptr passes no background colour.
  platform::SetControlColours(box, kAboutAddressId, kAddressColour, nullptr);
  platform::UseUnderlinedIconTitleFont(box, kAboutAddressId);

  platform::RunModal(
      box, [](platform::WindowHandle window, platform::DialogMessage message, int id, int code) {
        // Any message other than a clicked command is ignored.
        if (message != platform::DialogMessage::Command || code != platform::kClicked) {
          return;
        }
        if (id == kAboutAddressId) {
          platform::OpenWebAddress(kMakerWebAddress);  // the box stays open
        } else if (id == platform::kIdCancel) {
          // The Close button carries the Cancel id, so a click on it closes the box.
          platform::CloseDialog(window, platform::kIdCancel);
        }
      });
}

}  // namespace varnolt::app
